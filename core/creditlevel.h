#pragma once

#include <QtGlobal>

#include <optional>

// The three levels the credit is shown at: by the tray icon's colour and the
// desktop info window's background.
enum class CreditLevel { Ok, Low, UsedUp };

// How the desktop info window is shown. The configuration's Info key may hold
// any number: 0 hides the window, 1 shows it, 2 shows it from the first
// message on, and any other positive number keeps it once a message box has
// shown it.
enum class InfoWindowMode : qint32 { Hidden = 0, Shown = 1, ShownFromFirstMessage = 2 };

// The two displays decide the level differently, and both rules are wanted:
// the tray warns early (at the threshold itself, and while nothing is known
// about the credit), while the info window keeps its ordinary colour until the
// credit is below the threshold, and for an unknown credit.

// A known amount may have any value: a site that grants an overdraft sets a
// negative threshold, so a negative credit is not always used up or low.

// The tray icon's level: used up at 0, ok above the threshold, low otherwise
// (the threshold itself, negative credit and an unknown credit included).
CreditLevel trayCreditLevel(std::optional<qint32> creditHundredths, qint32 thresholdHundredths);
// The info window's level: used up at 0, ok at or above the threshold and for
// an unknown credit, low otherwise.
CreditLevel infoWindowCreditLevel(std::optional<qint32> creditHundredths, qint32 thresholdHundredths);

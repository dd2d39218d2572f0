#pragma once

#include "core/creditlevel.h"

#include <QIcon>

// The built-in tray image of a level, at 16, 22, 24, 32 and 48 pixels: a disc
// on a light ground, green, yellow or red, and told apart without colour too:
// plain when ok, crossed by a bar when low, by a cross when used up.
QIcon builtInTrayIcon(CreditLevel level);

// A colour value $00BBGGRR as the toolkit uses it.
QColor colourFromBgr(quint32 value);

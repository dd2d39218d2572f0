#pragma once

#include "core/creditlevel.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// What the debug window may do to the running program besides the credit,
// which it reads and sets through Credit: force the tray's level, read the
// info window's mode, read and change the print servers' addresses, and show
// the about box. ProgramDebugControls provides it.
class DebugControls {
public:
    virtual ~DebugControls() = default;
    // Shows the tray image of the level, or hides the item (nullopt), whatever the credit says.
    virtual void showTrayLevel(std::optional<CreditLevel> level) = 0;
    // How the info window is shown now.
    virtual InfoWindowMode infoWindowMode() const = 0;
    // The print servers' addresses as ClientIP holds them, or "*".
    virtual QString allowedPeerAddress() const = 0;
    virtual void setAllowedPeerAddress(const QString& address) = 0;
    virtual void showAbout() = 0;
};

#pragma once

#include "core/creditlevel.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// What the debug window may do to the running program: force the tray icon,
// read the credit and set it from the balance file, read and change the print
// servers' addresses, and show the about box. The main window provides it.
class DebugControls {
public:
    virtual ~DebugControls() = default;
    // Shows the tray icon of the level, or hides it (nullopt), whatever the credit says.
    virtual void forceTrayIcon(std::optional<CreditLevel> level) = 0;
    // The credit in hundredths, kUnknownCredit without information.
    virtual qint32 credit() const = 0;
    // Sets the credit without refreshing the display; the display follows at
    // its next change, as a reloaded balance file should.
    virtual void setCredit(qint32 hundredths) = 0;
    // How the info window is shown now.
    virtual InfoWindowMode infoWindowMode() const = 0;
    // The print servers' addresses as ClientIP holds them, or "*".
    virtual QString allowedPeerAddress() const = 0;
    virtual void setAllowedPeerAddress(const QString& address) = 0;
    virtual void showAbout() = 0;
};

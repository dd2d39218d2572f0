#pragma once

#include "wire/askitem.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The user's answer to a cost confirmation. None: the box was closed without
// one of its buttons (the program is ending).
enum class CostConfirmation { None, Yes, Cancel, YesToAll };

// What carrying out the print server's calls needs of the desktop side: it
// sees the texts and items of a call, never the connection's record. The
// credit is read from a message and lowered by the endpoint through Credit.
class CallHandler {
public:
    virtual ~CallHandler() = default;
    // A showDialog message arrived and is about to be shown or confirmed: the
    // desktop brings in the info window when its mode says so. text is the
    // message as it arrived.
    virtual void prepareForMessage(const QByteArray& text) = 0;
    // Shows the message with one OK button and returns when it is closed; the
    // info window is raised around the box and put back afterwards.
    virtual void showMessage(const QByteArray& text) = 0;
    // Asks to confirm a cost and returns the user's answer; the info window
    // is raised around the box and put back afterwards.
    virtual CostConfirmation confirmCost(const QByteArray& text) = 0;
    // Shows the data-entry dialog for the items and writes the input back
    // into their values.
    virtual void askForData(QList<AskItem>& items) = 0;
    // The box of a socket error that stops the print monitoring.
    virtual void showSocketError(const QString& text) = 0;
    // The print server asked the program to end: close boxes and the main form.
    virtual void quitApplication() = 0;
};

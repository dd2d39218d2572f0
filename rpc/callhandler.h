#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class RpcCall;

// The user's answer to a cost confirmation. None: the box was closed without
// one of its buttons (the program is ending).
enum class CostConfirmation { None, Yes, Cancel, YesToAll };

// What carrying out the print server's calls needs of the desktop side.
class CallHandler {
public:
    virtual ~CallHandler() = default;
    // Before a showDialog box: brings the info window in (when it is to show from the first message on),
    // reads credit and cost from the message text (which it may rewrite) and returns the job's cost in
    // hundredths.
    virtual qint32 prepareMessage(RpcCall& call) = 0;
    // Shows the message with one OK button and returns when it is closed.
    virtual void showPrintServerMessage(const QByteArray& text) = 0;
    // Asks to confirm a cost and returns the user's answer.
    virtual CostConfirmation confirmCost(const QByteArray& text) = 0;
    // The confirmation of a cost has reached the print server: lower the credit.
    virtual void deductCost(qint32 cost) = 0;
    // Shows the data-entry dialog for the call's items and writes the input back.
    virtual void askForData(RpcCall& call) = 0;
    // The box of a socket error that stops the print monitoring.
    virtual void showSocketError(const QString& text) = 0;
    // The print server asked the program to end: close boxes and the main form.
    virtual void quitApplication() = 0;
};

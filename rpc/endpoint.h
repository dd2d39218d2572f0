#pragma once

#include "rpc/rpccall.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class TLSocket;
class TLTCPComponent;

// What carrying out the print server's calls needs of the desktop side.
class TDispatchHost {
public:
    virtual ~TDispatchHost() = default;
    // Before a showDialog box: brings the info window in (DesktopInfo 2), reads
    // credit and cost from the message text (which it may rewrite) and returns
    // the job's cost in hundredths.
    virtual qint32 PrepareShowDialog(TRPCCall& call) = 0;
    // Shows the message with one OK button and returns when it is closed.
    virtual void ShowMessageBox(const QByteArray& text) = 0;
    // Asks to confirm a cost; returns mrYes, mrCancel or mrYesToAll.
    virtual int ShowConfirmation(const QByteArray& text) = 0;
    // The confirmation of a cost has reached the print server: lower the credit.
    virtual void CostConfirmed(qint32 cost) = 0;
    // Shows the data-entry dialog for the call's items and writes the input back.
    virtual void ShowAskForm(TRPCCall& call) = 0;
    // The box of a socket error that stops the print monitoring.
    virtual void ShowSocketErrorBox(const QString& text) = 0;
    // The print server asked the program to end: close boxes and the main form.
    virtual void QuitApplication() = 0;
};

// The print server's endpoint: admits connections from the configured address
// only, frames and decodes each connection's request in its own call record,
// answers nop and quitApplication at once and serves the calls that need the
// user one at a time, in the order they arrived.
class TEndpoint : public QObject {
    Q_OBJECT
public:
    TEndpoint(TLTCPComponent* component, TDispatchHost* host, QObject* parent = nullptr);

    void LTCPComponent1Accept(TLSocket* socket);
    void LTCPComponent1Receive(TLSocket* socket);
    void LTCPComponent1Connect(TLSocket* socket);
    void LTCPComponent1Disconnect(TLSocket* socket);
    void LTCPComponent1Error(const QString& message, TLSocket* socket);

    // Forgets every connection's record; waiting calls are dropped unanswered.
    void Shutdown();
    // The ifconfig command for the socket error line (tests use a stand-in).
    QString IfconfigCommand;

private:
    struct Job {
        QPointer<TLSocket> socket;
        std::shared_ptr<TRPCCall> call;
    };
    void Dispatch(TLSocket* socket, const std::shared_ptr<TRPCCall>& call);
    void ServeQueue();
    void Serve(const Job& job);
    void ServeShowDialog(const Job& job);
    void ServeAskDatas(const Job& job);
    // Sends header and document and ends the connection; false when the
    // connection had already ended and nothing could be sent.
    bool Answer(TLSocket* socket, const TRPCCall& call, const QByteArray& document);

    TDispatchHost* host_;
    QHash<TLSocket*, std::shared_ptr<TRPCCall>> records_;
    QList<Job> queue_;
    bool serving_ = false;
    bool quitting_ = false;
};

#pragma once

#include "rpc/callhandler.h"
#include "rpc/rpccall.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class TcpConnection;
class TcpListener;

// The print server's endpoint: admits connections from the configured address
// only, frames and decodes each connection's request in its own call record,
// answers nop and quitApplication at once and serves the calls that need the
// user one at a time, in the order they arrived.
class RpcEndpoint : public QObject {
    Q_OBJECT
public:
    RpcEndpoint(TcpListener* component, CallHandler* host, QObject* parent = nullptr);

    void LTCPComponent1Accept(TcpConnection* socket);
    void LTCPComponent1Receive(TcpConnection* socket);
    void LTCPComponent1Connect(TcpConnection* socket);
    void LTCPComponent1Disconnect(TcpConnection* socket);
    void LTCPComponent1Error(const QString& message, TcpConnection* socket);

    // Forgets every connection's record; waiting calls are dropped unanswered.
    void Shutdown();
    // The ifconfig command for the socket error line (tests use a stand-in).
    QString IfconfigCommand;

private:
    struct Job {
        QPointer<TcpConnection> socket;
        std::shared_ptr<RpcCall> call;
    };
    void Dispatch(TcpConnection* socket, const std::shared_ptr<RpcCall>& call);
    void ServeQueue();
    void Serve(const Job& job);
    void ServeShowDialog(const Job& job);
    void ServeAskDatas(const Job& job);
    // Sends header and document and ends the connection; false when the
    // connection had already ended and nothing could be sent.
    bool Answer(TcpConnection* socket, const RpcCall& call, const QByteArray& document);

    CallHandler* host_;
    QHash<TcpConnection*, std::shared_ptr<RpcCall>> records_;
    QList<Job> queue_;
    bool serving_ = false;
    bool quitting_ = false;
};

#pragma once

#include "core/hostaddr.h"
#include "rpc/callhandler.h"
#include "rpc/requestframer.h"
#include "rpc/rpccall.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class Credit;
class Logger;
class TcpConnection;
class TcpListener;

// The print server's endpoint: admits connections from the configured address
// only, frames and decodes each connection's request in its own framer,
// answers nop and quitApplication at once and serves the calls that need the
// user one at a time, in the order they arrived.
class RpcEndpoint : public QObject {
    Q_OBJECT
public:
    // Serves the listener's connections and logs to log; the calls that need
    // the user go to the handler set with setCallHandler.
    RpcEndpoint(TcpListener& listener, Logger& log, QObject* parent = nullptr);

    void setCallHandler(CallHandler* handler) { m_handler = handler; }
    // The credit that showDialog messages are read into and confirmed costs
    // are deducted from; without one, messages leave no trace in a credit.
    void setCredit(Credit* credit) { m_credit = credit; }

    void onAccepted(TcpConnection* socket);
    void onDataReceived(TcpConnection* socket);
    void onDisconnected(TcpConnection* socket);
    void onError(const QString& message, TcpConnection* socket);

    // The print server's addresses, as ClientIP holds them (several separated
    // by commas, or "*" for any); the debug window may change it while running.
    QString allowedPeerAddress() const { return m_allowedPeerAddress; }
    void setAllowedPeerAddress(const QString& address) { m_allowedPeerAddress = address; }
    // The user confirmed a cost with "yes to all": later costs are confirmed
    // without a box until the program ends.
    bool allFollowingCostsConfirmed() const { return m_allFollowingCostsConfirmed; }

    // While held, calls that need the user (showDialog, askDatas) wait in the
    // queue: during start-up a box may be open before the dialogs are ready.
    void setHoldingUserCalls(bool holding);

    // Stops listening and closes every connection; waiting calls are dropped unanswered.
    void shutDown();
    // The ifconfig command for the socket error line (tests use a stand-in).
    void setIfconfigCommand(const QString& command) { m_hostAddresses.setCommand(command); }
    // How long ifconfig may run and how long its addresses are reused.
    void setTimings(const Timings& timings) { m_hostAddresses.setTimings(timings); }

private:
    // A call waiting for the user: the decoded call alone, apart from its
    // connection's framer.
    struct Job {
        QPointer<TcpConnection> socket;
        std::shared_ptr<RpcCall> call;
    };
    void dispatch(TcpConnection* socket, const RpcCall& call);
    void serveQueue();
    void serve(const Job& job);
    void serveShowDialog(const Job& job);
    void serveAskDatas(const Job& job);
    // Sends header and document and ends the connection; false when the
    // connection had already ended and nothing could be sent.
    bool answer(TcpConnection* socket, const RpcCall& call, const QByteArray& document);
    // The same with the whole reply, header included, made already.
    bool sendReply(TcpConnection* socket, const RpcCall& call, const QByteArray& reply);

    TcpListener& m_listener;
    Logger& m_log;
    CallHandler* m_handler = nullptr;
    // The addresses of the socket error line, looked up at most once a minute.
    HostAddressCache m_hostAddresses;
    Credit* m_credit = nullptr;
    QList<Job> m_queue;
    bool m_serving = false;
    bool m_holdingUserCalls = false;
    bool m_quitting = false;
    QString m_allowedPeerAddress;
    bool m_allFollowingCostsConfirmed = false;
};

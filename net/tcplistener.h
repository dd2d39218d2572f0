#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

#include "core/timings.h"
#include "net/connectionowner.h"
#include "net/intrusivelist.h"
#include "net/readwatch.h"
#include "net/tcpconnection.h"

class QSocketNotifier;
class TlsContext;

// The listening TCP endpoint: listens on every IPv4 interface with address
// reuse and reports accepts, receives, disconnects and errors as signals on the
// GUI event loop. Sockets are plain descriptors watched by the loop, so that a
// call costs few system calls.
class TcpListener : public QObject, private ConnectionOwner {
    Q_OBJECT
public:
    explicit TcpListener(QObject* parent = nullptr);
    ~TcpListener() override;

    // The port to listen on; 0 lets the system choose one.
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

    // The waits of the connections: how long one may take to send its whole
    // request, the TLS handshake included, counted from its accept (a peer
    // that stalls half-way must not hold a descriptor for ever; a complete
    // request may wait longer for its answer, a box the user has not closed
    // yet), and how long an answered one lingers for the peer's end.
    const Timings& timings() const { return m_timings; }
    void setTimings(const Timings& timings) { m_timings = timings; }

    // With a context, every connection speaks TLS (set before listening).
    void setTlsContext(std::shared_ptr<TlsContext> tls) { m_tls = std::move(tls); }

    // Listens on port(); a failure is also reported through errorOccurred.
    bool listen();
    // Stops listening and closes every connection at once.
    void abortAll();
    // Open connections, answered ones that still drain included.
    int connectionCount() const { return m_connections.size(); }
    // The port actually listened on.
    quint16 serverPort() const { return m_serverPort; }

signals:
    void accepted(TcpConnection* socket);
    void dataReceived(TcpConnection* socket);
    void disconnected(TcpConnection* socket);
    // An answer handed over in full did not reach the peer (see TcpConnection::answerUndelivered).
    void answerUndelivered(TcpConnection* socket);
    void errorOccurred(const QString& message, TcpConnection* socket);
    // A TLS connection failed and was closed; the reason is German.
    void tlsFailed(const QString& reason, TcpConnection* socket);
    // The connection's request was not complete within the request limit of
    // its accept; the connection is closed right after this.
    void requestTimedOut(TcpConnection* socket);

private:
    // What its connections report.
    void connectionDataReceived(TcpConnection& connection) override;
    void connectionDisconnected(TcpConnection& connection) override;
    void connectionError(TcpConnection& connection, const QString& message) override;
    void connectionTlsFailed(TcpConnection& connection, const QString& reason) override;
    void connectionAnswerUndelivered(TcpConnection& connection) override;
    void connectionRequestWaitEnded(TcpConnection& connection) override;
    void connectionClosed(TcpConnection& connection) override;

    void acceptPending();
    void discard(TcpConnection* socket);
    // Deletes the connections discarded since the last time. It runs only at
    // the start of an event of the listener's own (an accept, a sweep) or
    // when the loop is about to wait, when no handler of theirs is running.
    void deleteDiscarded();
    // The open connections, oldest first, for the rare walks over all.
    QList<TcpConnection*> connections() const;
    void sweepLingering();
    void closeOverdueRequests();

    quint16 m_port = 7654;
    int m_listenFd = -1;
    quint16 m_serverPort = 0;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QTimer* m_sweepTimer = nullptr;
    // Armed only while a connection waits for its request, for the oldest
    // one's deadline: the limit is the same for all, so the oldest is the next
    // to run out, and an idle listener has no timer running.
    QTimer m_requestDeadline{this};
    int m_awaitingRequests = 0; // connections that wait for their request
    Timings m_timings;
    // The open connections in order of accept (so also in order of deadline).
    IntrusiveList<TcpConnection> m_connections;
    // The listener owns its connections (they have no parent: adding and
    // removing a child costs two events per call). Closed ones wait here to
    // be deleted at a moment no handler of theirs runs: the next accept or
    // sweep, or when the loop is about to wait.
    std::vector<TcpConnection*> m_discarded;
    QMetaObject::Connection m_idleConnection;
    ReadWatchPool m_readWatches;
    std::shared_ptr<TlsContext> m_tls;
};

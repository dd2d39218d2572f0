#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class QTimer;
class TcpConnection;
class TlsContext;

// The listening TCP endpoint: listens on every IPv4 interface with address
// reuse and reports accepts, receives, disconnects and errors as signals on the
// GUI event loop. Sockets are plain descriptors watched by the loop, so that a
// call costs few system calls.
class TcpListener : public QObject {
    Q_OBJECT
public:
    explicit TcpListener(QObject* parent = nullptr);
    ~TcpListener() override;

    // The port to listen on; 0 lets the system choose one.
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

    // With a context, every connection speaks TLS (set before listening).
    void setTlsContext(std::shared_ptr<TlsContext> tls) { m_tls = std::move(tls); }

    // Listens on port(); a failure is also reported through errorOccurred.
    bool listen();
    // Stops listening and closes every connection at once.
    void abortAll();
    // Open connections, answered ones that still drain included.
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    // The port actually listened on.
    quint16 serverPort() const { return m_serverPort; }

signals:
    void accepted(TcpConnection* socket);
    void dataReceived(TcpConnection* socket);
    void disconnected(TcpConnection* socket);
    void errorOccurred(const QString& message, TcpConnection* socket);
    void connected(TcpConnection* socket);
    // A TLS connection failed and was closed; the reason is German.
    void tlsFailed(const QString& reason, TcpConnection* socket);

private:
    void acceptPending();
    void adopt(TcpConnection* socket);
    void discard(TcpConnection* socket);
    void sweepLingering();

    quint16 m_port = 7654;
    int m_listenFd = -1;
    quint16 m_serverPort = 0;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QTimer* m_sweepTimer = nullptr;
    QList<TcpConnection*> m_connections;
    std::shared_ptr<TlsContext> m_tls;
};

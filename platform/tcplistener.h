#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;
class TcpListener;

// One accepted connection. Its events arrive through the component on the GUI
// loop; a socket handed to a handler stays valid until that handler returns.
class TcpConnection : public QObject {
    Q_OBJECT
public:
    ~TcpConnection() override;
    // The peer's address as dotted IPv4 text.
    QString peerAddress() const { return m_peerAddress; }
    // All bytes received since the last call; returns their number (0 when
    // nothing could be read, as when the peer has closed).
    int readAll(QByteArray& text);
    // Sends the whole text in one call; what the system cannot take at once
    // goes out as soon as it can. Returns the number of bytes taken.
    int write(const QByteArray& text);
    // The answer is written out completely, then the sending direction is shut
    // down so that the peer sees its end; the socket lingers only to drain what
    // the peer still sends.
    void disconnectFromHost();
    // Closed at once, both directions, unread data dropped.
    void abort();
    bool isConnected() const { return m_state == State::Open; }

private:
    friend class TcpListener;
    enum class State { Open, Disconnecting, Closed };
    TcpConnection(TcpListener* owner, int fd, const QString& peer);
    void onReadable();
    void onWritable();
    void flush();
    void shutDownSending();
    void closeDescriptor();
    void finish();

    TcpListener* m_listener;
    int m_fd;
    QString m_peerAddress;
    QSocketNotifier* m_readNotifier;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_inbox;
    QByteArray m_outbox;
    State m_state = State::Open;
    bool m_finished = false;  // reported as disconnected; only drained from now on
    bool m_inHandler = false; // a receive handler runs for this socket
    bool m_peerEof = false;   // the peer has closed its sending side
    qint64 m_lingerSinceMs = 0;
};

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

private:
    friend class TcpConnection;
    void acceptPending();
    void discard(TcpConnection* socket);
    void sweepLingering();

    quint16 m_port = 7654;
    int m_listenFd = -1;
    quint16 m_serverPort = 0;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QTimer* m_sweepTimer = nullptr;
    QList<TcpConnection*> m_connections;
};

// "Error on bind [98]: Address already in use" style texts.
QString socketErrorText(const QString& operation, int errorNumber);

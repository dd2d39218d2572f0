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
    QString PeerAddress() const { return peerAddress_; }
    // All bytes received since the last call; returns their number (0 when
    // nothing could be read, as when the peer has closed).
    int GetMessage(QByteArray& text);
    // Sends the whole text in one call; what the system cannot take at once
    // goes out as soon as it can. Returns the number of bytes taken.
    int SendMessage(const QByteArray& text);
    // Not forced: the answer is written out completely, then the sending
    // direction is shut down so that the peer sees its end; the socket lingers
    // only to drain what the peer still sends. Forced: closed at once, both
    // directions, unread data dropped.
    void Disconnect(bool forced = false);
    bool Connected() const { return state_ == State::Connected; }

private:
    friend class TcpListener;
    enum class State { Connected, Disconnecting, Closed };
    TcpConnection(TcpListener* owner, int fd, const QString& peer);
    void OnReadable();
    void OnWritable();
    void Flush();
    void ShutdownSending();
    void CloseDescriptor();
    void Finish();

    TcpListener* owner_;
    int fd_;
    QString peerAddress_;
    QSocketNotifier* readNotifier_;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray inbox_;
    QByteArray outbox_;
    State state_ = State::Connected;
    bool finished_ = false;  // reported as disconnected; only drained from now on
    bool inHandler_ = false; // a receive handler runs for this socket
    bool peerEof_ = false;   // the peer has closed its sending side
    qint64 lingerSince_ = 0;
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

    quint16 Port = 7654;
    bool ReuseAddress = true;

    // Listens on Port; a failure is also reported through OnError.
    bool Listen();
    // Forced: stop listening and close every connection at once.
    void Disconnect(bool forced);
    // Open connections, answered ones that still drain included.
    int ConnectionCount() const { return static_cast<int>(sockets_.size()); }
    // The port actually listened on (Port 0 lets the system choose one).
    quint16 ListeningPort() const { return listeningPort_; }

signals:
    void OnAccept(TcpConnection* socket);
    void OnReceive(TcpConnection* socket);
    void OnDisconnect(TcpConnection* socket);
    void OnError(const QString& message, TcpConnection* socket);
    void OnConnect(TcpConnection* socket);

private:
    friend class TcpConnection;
    void AcceptPending();
    void Discard(TcpConnection* socket);
    void SweepLingering();

    int listenFd_ = -1;
    quint16 listeningPort_ = 0;
    QSocketNotifier* acceptNotifier_ = nullptr;
    QTimer* sweep_ = nullptr;
    QList<TcpConnection*> sockets_;
};

// "Error on bind [98]: Address already in use" style texts.
QString SocketErrorText(const QString& operation, int errorNumber);

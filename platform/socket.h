#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;
class TLTCPComponent;

// One accepted connection. Its events arrive through the component on the GUI loop.
class TLSocket : public QObject {
    Q_OBJECT
public:
    // The peer's address as dotted IPv4 text.
    QString PeerAddress() const { return peerAddress_; }
    // All readable bytes; returns their number (0 when nothing could be read).
    int GetMessage(QByteArray& text);
    // Sends the whole text in one call; returns the number of bytes taken.
    int SendMessage(const QByteArray& text);
    // Not forced: the answer is written out completely, then the sending
    // direction is shut down so that the peer sees its end; the socket lingers
    // only to drain what the peer still sends. Forced: closed at once, both
    // directions, unread data dropped.
    void Disconnect(bool forced = false);
    bool Connected() const { return state_ == State::Connected; }

private:
    friend class TLTCPComponent;
    enum class State { Connected, Disconnecting, Closed };
    TLSocket(TLTCPComponent* owner, QTcpSocket* socket);
    void OnReadyRead();
    void OnPeerClosed();
    void OnBytesWritten();
    void ShutdownSending();
    void Finish();

    TLTCPComponent* owner_;
    QTcpSocket* socket_;
    QString peerAddress_;
    State state_ = State::Connected;
    bool finished_ = false;
    bool inHandler_ = false;
};

// The listening TCP endpoint: listens on every IPv4 interface with address
// reuse and reports accepts, receives, disconnects and errors as signals on
// the GUI event loop.
class TLTCPComponent : public QObject {
    Q_OBJECT
public:
    explicit TLTCPComponent(QObject* parent = nullptr);
    ~TLTCPComponent() override;

    quint16 Port = 7654;
    bool ReuseAddress = true;

    // Listens on Port; a failure is also reported through OnError.
    bool Listen();
    // Forced: stop listening and close every connection at once.
    void Disconnect(bool forced);
    int ConnectionCount() const { return static_cast<int>(sockets_.size()); }
    // The port actually listened on (Port 0 lets the system choose one).
    quint16 ListeningPort() const;

signals:
    void OnAccept(TLSocket* socket);
    void OnReceive(TLSocket* socket);
    void OnDisconnect(TLSocket* socket);
    void OnError(const QString& message, TLSocket* socket);
    void OnConnect(TLSocket* socket);

private:
    friend class TLSocket;
    void AcceptPending();
    void Discard(TLSocket* socket);

    QTcpServer* server_ = nullptr;
    QList<TLSocket*> sockets_;
};

// "Error on bind [98]: Address already in use" style texts.
QString SocketErrorText(const QString& operation, int errorNumber);

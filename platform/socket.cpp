/*
 * Turns accepted IPv4 TCP connections into signals of one owning component. Listen opens the
 * server, AcceptPending wraps each pending connection in a TLSocket and announces it, and from
 * then on the event loop drives it: arriving data or the peer's end raises OnReceive, whose
 * handler can read, answer and disconnect. state_ says what may still be sent or read, inHandler_
 * holds back the end report while a handler runs, and finished_ lets it out once at most. Discard
 * takes the socket off the list and has the event loop delete it.
 */
#include "platform/socket.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How long an answered connection may linger to drain the peer's data before
// it is closed regardless.
constexpr int kLingerMs = 10000;
} // namespace

QString SocketErrorText(const QString& operation, int errorNumber) {
    // Zero means no number is known, so the operation stands alone. With 13, "Error on bind"
    // becomes "Error on bind [13]: Permission denied" in an English locale.
    if (errorNumber == 0)
        return operation;
    return operation + QStringLiteral(" [") + QString::number(errorNumber) + QStringLiteral("]: ") +
           QString::fromLocal8Bit(std::strerror(errorNumber));
}

TLSocket::TLSocket(TLTCPComponent* owner, QTcpSocket* socket)
    : QObject(owner), owner_(owner), socket_(socket) {
    // The server made this socket as its child; without the new parent, deleting the server would
    // delete it too.
    socket_->setParent(this);
    QHostAddress peer = socket_->peerAddress();
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    peerAddress_ = isV4 ? QHostAddress(v4).toString() : peer.toString();
    connect(socket_, &QTcpSocket::readyRead, this, &TLSocket::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &TLSocket::OnPeerClosed);
    connect(socket_, &QTcpSocket::bytesWritten, this, &TLSocket::OnBytesWritten);
}

int TLSocket::GetMessage(QByteArray& text) {
    text.clear();
    if (state_ == State::Closed || !socket_)
        return 0;
    text = socket_->readAll();
    return static_cast<int>(text.size());
}

int TLSocket::SendMessage(const QByteArray& text) {
    if (state_ != State::Connected) {
        emit owner_->OnError(QStringLiteral("Can't send when not connected"), this);
        return 0;
    }
    // n counts the bytes taken into Qt's buffer, not those the peer has received.
    const qint64 n = socket_->write(text);
    if (n < 0) {
        emit owner_->OnError(SocketErrorText(QStringLiteral("Error on send"), 0) + QStringLiteral(": ") +
                                 socket_->errorString(),
                             this);
        return 0;
    }
    socket_->flush();
    return static_cast<int>(n);
}

void TLSocket::Disconnect(bool forced) {
    if (state_ == State::Closed)
        return;
    if (forced) {
        // Set before abort(), which emits disconnected() at once: OnPeerClosed must find Closed
        // and leave the report to Finish.
        state_ = State::Closed;
        socket_->abort();
        Finish();
        return;
    }
    if (state_ == State::Disconnecting)
        return;
    // Only the sending side is closed at first; reading goes on, since closing with unread data
    // can make TCP reset the connection and cost the peer the end of the answer.
    state_ = State::Disconnecting;
    if (socket_->bytesToWrite() == 0)
        ShutdownSending();
    // Otherwise OnBytesWritten shuts down once the answer is out.
    QTimer::singleShot(kLingerMs, this, [this] {
        // abort() may already lead to Discard through OnPeerClosed; the second call then finds the
        // socket off the list and does nothing.
        socket_->abort();
        owner_->Discard(this);
    });
    Finish();
}

void TLSocket::ShutdownSending() {
    const qintptr fd = socket_->socketDescriptor();
    if (fd >= 0)
        ::shutdown(static_cast<int>(fd), SHUT_WR);
}

void TLSocket::OnBytesWritten() {
    if (state_ == State::Disconnecting && socket_->bytesToWrite() == 0)
        ShutdownSending();
}

void TLSocket::OnReadyRead() {
    if (finished_) {
        socket_->readAll(); // drained after the answer, never acted on
        return;
    }
    inHandler_ = true;
    emit owner_->OnReceive(this);
    inHandler_ = false;
    // A Disconnect from within the handler could not report yet; its OnDisconnect goes out here,
    // after the handler has returned.
    if (state_ != State::Connected)
        Finish();
}

void TLSocket::OnPeerClosed() {
    if (finished_) {
        owner_->Discard(this);
        return;
    }
    if (state_ == State::Closed)
        return; // our own forced close: Disconnect reports it
    // Closed comes first, so that in the handler GetMessage gives 0 and SendMessage refuses.
    state_ = State::Closed;
    // The peer's end is reported as a receive that finds nothing to read.
    inHandler_ = true;
    emit owner_->OnReceive(this);
    inHandler_ = false;
    Finish();
    owner_->Discard(this);
}

void TLSocket::Finish() {
    if (finished_ || inHandler_)
        return;
    finished_ = true;
    emit owner_->OnDisconnect(this);
    // After a graceful close the socket stays listed until the peer closes or the linger time runs
    // out.
    if (state_ == State::Closed)
        owner_->Discard(this);
}

TLTCPComponent::TLTCPComponent(QObject* parent) : QObject(parent) {}

TLTCPComponent::~TLTCPComponent() {
    Disconnect(true);
}

bool TLTCPComponent::Listen() {
    if (server_)
        return server_->isListening();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        emit OnError(SocketErrorText(QStringLiteral("Error on socket"), errno), nullptr);
        return false;
    }
    const int one = 1;
    if (ReuseAddress)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose one; ListeningPort then tells which.
    addr.sin_port = htons(Port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Kept before close(), which may overwrite errno.
        const int err = errno;
        ::close(fd);
        emit OnError(SocketErrorText(QStringLiteral("Error on bind"), err), nullptr);
        return false;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        emit OnError(SocketErrorText(QStringLiteral("Error on Listen"), err), nullptr);
        return false;
    }
    server_ = new QTcpServer(this);
    server_->setMaxPendingConnections(1 << 16);
    // Only on success does the server own fd and close it.
    if (!server_->setSocketDescriptor(fd)) {
        ::close(fd);
        delete server_;
        server_ = nullptr;
        emit OnError(SocketErrorText(QStringLiteral("Error on Listen"), 0), nullptr);
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, &TLTCPComponent::AcceptPending);
    connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        emit OnError(QStringLiteral("Error on accept: ") + server_->errorString(), nullptr);
    });
    return true;
}

quint16 TLTCPComponent::ListeningPort() const {
    return server_ ? server_->serverPort() : 0;
}

void TLTCPComponent::AcceptPending() {
    // server_ is tested each round, since an OnAccept handler may call Disconnect, which sets it
    // to null.
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* raw = server_->nextPendingConnection();
        auto* socket = new TLSocket(this, raw);
        sockets_.append(socket);
        emit OnAccept(socket);
        // Data that came with the connection is delivered like any later data.
        if (socket->state_ == TLSocket::State::Connected && raw->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, &TLSocket::OnReadyRead, Qt::QueuedConnection);
        else if (socket->state_ != TLSocket::State::Connected)
            socket->Finish();
    }
}

void TLTCPComponent::Discard(TLSocket* socket) {
    if (sockets_.removeOne(socket))
        socket->deleteLater();
}

void TLTCPComponent::Disconnect(bool forced) {
    Q_UNUSED(forced);
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    const QList<TLSocket*> all = sockets_;
    // Emptied before the aborts: with finished_ set, each disconnected() goes straight to Discard,
    // which finds nothing to remove, and no OnReceive or OnDisconnect is emitted.
    sockets_.clear();
    for (TLSocket* s : all) {
        s->finished_ = true;
        s->state_ = TLSocket::State::Closed;
        s->socket_->abort();
        s->deleteLater();
    }
}

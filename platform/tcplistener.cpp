#include "platform/tcplistener.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How long an answered connection may linger to drain the peer's data before
// it is closed regardless.
constexpr qint64 kLingerMs = 10000;
// How much one readiness event reads, so that one busy peer cannot hold the loop.
constexpr qsizetype kReadChunk = 256 * 1024;
} // namespace

QString SocketErrorText(const QString& operation, int errorNumber) {
    if (errorNumber == 0)
        return operation;
    return operation + QStringLiteral(" [") + QString::number(errorNumber) + QStringLiteral("]: ") +
           QString::fromLocal8Bit(std::strerror(errorNumber));
}

TcpConnection::TcpConnection(TcpListener* owner, int fd, const QString& peer)
    : QObject(owner), owner_(owner), fd_(fd), peerAddress_(peer) {
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &TcpConnection::OnReadable);
}

TcpConnection::~TcpConnection() {
    CloseDescriptor();
}

void TcpConnection::CloseDescriptor() {
    if (fd_ < 0)
        return;
    readNotifier_->setEnabled(false);
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
}

int TcpConnection::GetMessage(QByteArray& text) {
    text = std::exchange(inbox_, QByteArray());
    return static_cast<int>(text.size());
}

int TcpConnection::SendMessage(const QByteArray& text) {
    if (state_ != State::Connected || fd_ < 0) {
        emit owner_->OnError(QStringLiteral("Can't send when not connected"), this);
        return 0;
    }
    outbox_ += text;
    Flush();
    return static_cast<int>(text.size());
}

void TcpConnection::Flush() {
    while (!outbox_.isEmpty() && fd_ >= 0) {
        const ssize_t n = ::send(fd_, outbox_.constData(), static_cast<size_t>(outbox_.size()), MSG_NOSIGNAL);
        if (n > 0) {
            outbox_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!writeNotifier_) {
                writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
                connect(writeNotifier_, &QSocketNotifier::activated, this, &TcpConnection::OnWritable);
            }
            writeNotifier_->setEnabled(true);
            return;
        }
        const int err = errno;
        outbox_.clear();
        emit owner_->OnError(SocketErrorText(QStringLiteral("Send error"), err), this);
        return;
    }
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
    if (state_ == State::Disconnecting)
        ShutdownSending();
}

void TcpConnection::OnWritable() {
    Flush();
}

void TcpConnection::ShutdownSending() {
    if (fd_ >= 0 && outbox_.isEmpty())
        ::shutdown(fd_, SHUT_WR);
}

void TcpConnection::Disconnect(bool forced) {
    if (state_ == State::Closed)
        return;
    if (forced) {
        state_ = State::Closed;
        outbox_.clear();
        CloseDescriptor();
        Finish();
        return;
    }
    if (state_ == State::Disconnecting)
        return;
    state_ = State::Disconnecting;
    lingerSince_ = QDateTime::currentMSecsSinceEpoch();
    ShutdownSending(); // at once, or once the answer is out (Flush)
    if (owner_->sweep_ && !owner_->sweep_->isActive())
        owner_->sweep_->start();
    Finish();
}

void TcpConnection::OnReadable() {
    if (fd_ < 0)
        return;
    bool peerClosed = false;
    char buffer[16384];
    qsizetype taken = 0;
    while (taken < kReadChunk) {
        const size_t want = std::min<size_t>(sizeof buffer, size_t(kReadChunk - taken));
        const ssize_t n = ::recv(fd_, buffer, want, 0);
        if (n > 0) {
            if (!finished_)
                inbox_.append(buffer, n); // after the answer the peer's data is only drained
            taken += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        peerClosed = true; // end of stream, or the connection was reset
        break;
    }
    if (finished_) {
        if (peerClosed) {
            CloseDescriptor();
            owner_->Discard(this);
        }
        return;
    }
    if (peerClosed) {
        peerEof_ = true;
        readNotifier_->setEnabled(false);
    }
    inHandler_ = true;
    if (!inbox_.isEmpty())
        emit owner_->OnReceive(this);
    if (peerClosed && state_ == State::Connected) {
        // The peer's end is reported as a receive that finds nothing to read.
        state_ = State::Closed;
        inbox_.clear();
        emit owner_->OnReceive(this);
    }
    inHandler_ = false;
    if (state_ != State::Connected)
        Finish();
}

void TcpConnection::Finish() {
    if (finished_ || inHandler_)
        return;
    finished_ = true;
    emit owner_->OnDisconnect(this);
    if (state_ == State::Closed || (peerEof_ && outbox_.isEmpty())) {
        CloseDescriptor();
        owner_->Discard(this);
    }
}

TcpListener::TcpListener(QObject* parent) : QObject(parent) {}

TcpListener::~TcpListener() {
    Disconnect(true);
}

bool TcpListener::Listen() {
    if (listenFd_ >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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
    addr.sin_port = htons(Port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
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
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    listeningPort_ = ntohs(addr.sin_port);
    listenFd_ = fd;
    acceptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &TcpListener::AcceptPending);
    sweep_ = new QTimer(this);
    sweep_->setInterval(1000);
    connect(sweep_, &QTimer::timeout, this, &TcpListener::SweepLingering);
    return true;
}

void TcpListener::AcceptPending() {
    while (listenFd_ >= 0) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd =
            ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EINTR || err == ECONNABORTED)
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            emit OnError(SocketErrorText(QStringLiteral("Error on accept"), err), nullptr);
            // Out of descriptors: pause accepting instead of spinning on the waiting connection.
            if (acceptNotifier_) {
                acceptNotifier_->setEnabled(false);
                QTimer::singleShot(200, this, [this] {
                    if (acceptNotifier_)
                        acceptNotifier_->setEnabled(true);
                });
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        auto* socket = new TcpConnection(this, fd, QString::fromLatin1(text));
        sockets_.append(socket);
        emit OnAccept(socket);
        // The request usually arrives together with the connection: take it now
        // rather than on the next turn of the loop.
        if (socket->state_ == TcpConnection::State::Connected)
            socket->OnReadable();
    }
}

void TcpListener::Discard(TcpConnection* socket) {
    if (sockets_.removeOne(socket))
        socket->deleteLater();
    if (sweep_ && sockets_.isEmpty())
        sweep_->stop();
}

void TcpListener::SweepLingering() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<TcpConnection*> all = sockets_;
    for (TcpConnection* s : all) {
        if (s->finished_ && s->lingerSince_ > 0 && now - s->lingerSince_ >= kLingerMs) {
            s->CloseDescriptor();
            Discard(s);
        }
    }
}

void TcpListener::Disconnect(bool forced) {
    Q_UNUSED(forced);
    if (acceptNotifier_) {
        delete acceptNotifier_;
        acceptNotifier_ = nullptr;
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    const QList<TcpConnection*> all = sockets_;
    sockets_.clear();
    for (TcpConnection* s : all) {
        s->finished_ = true;
        s->state_ = TcpConnection::State::Closed;
        s->CloseDescriptor();
        s->deleteLater();
    }
}

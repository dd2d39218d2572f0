/*
 * Accepts IPv4 connections and serves them all on one event loop, with nonblocking descriptors and
 * socket notifiers. The listener owns the connections and emits their signals for them; a
 * connection reads into m_inbox, sends from m_outbox and asks the listener to discard it when it
 * is done. After disconnectFromHost a connection stays listed to drain the peer's data, until the
 * peer closes or the sweep timer ends the wait. Objects are removed with deleteLater, since their
 * own methods may still be on the call stack.
 */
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

QString socketErrorText(const QString& operation, int errorNumber) {
    if (errorNumber == 0)
        return operation;
    return operation + QStringLiteral(" [") + QString::number(errorNumber) + QStringLiteral("]: ") +
           QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Takes over the descriptor, which must be nonblocking, and starts watching for data at once.
TcpConnection::TcpConnection(TcpListener* owner, int fd, const QString& peer)
    : QObject(owner), m_listener(owner), m_fd(fd), m_peerAddress(peer) {
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpConnection::onReadable);
}

TcpConnection::~TcpConnection() {
    closeDescriptor();
}

void TcpConnection::closeDescriptor() {
    // Reached from several paths, the destructor among them; m_fd at -1 marks the work as done, so
    // the number is not closed twice after the system has given it to another socket.
    if (m_fd < 0)
        return;
    m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
}

int TcpConnection::readAll(QByteArray& text) {
    // Moves the bytes out and leaves the inbox empty. What a handler does not take stays, and
    // later data is appended to it.
    text = std::exchange(m_inbox, QByteArray());
    return static_cast<int>(text.size());
}

int TcpConnection::write(const QByteArray& text) {
    if (m_state != State::Open || m_fd < 0) {
        emit m_listener->errorOccurred(QStringLiteral("Can't send when not connected"), this);
        return 0;
    }
    m_outbox += text;
    // Tried at once, so a short answer usually leaves without another turn of the loop.
    flush();
    return static_cast<int>(text.size());
}

void TcpConnection::flush() {
    while (!m_outbox.isEmpty() && m_fd >= 0) {
        const ssize_t n = ::send(m_fd, m_outbox.constData(), static_cast<size_t>(m_outbox.size()), MSG_NOSIGNAL);
        if (n > 0) {
            // A send may be partial: of 100000 bytes the system may take 60000, and the next turn
            // offers the other 40000.
            m_outbox.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Created only when the send buffer first fills up; most of its life it is disabled,
            // as flush switches it off once the outbox is empty.
            if (!m_writeNotifier) {
                m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
                connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpConnection::onWritable);
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        const int err = errno;
        m_outbox.clear();
        emit m_listener->errorOccurred(socketErrorText(QStringLiteral("Send error"), err), this);
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    // disconnectFromHost could not shut down while bytes were queued, so the last successful flush
    // does it here.
    if (m_state == State::Disconnecting)
        shutDownSending();
}

void TcpConnection::onWritable() {
    flush();
}

void TcpConnection::shutDownSending() {
    if (m_fd >= 0 && m_outbox.isEmpty())
        ::shutdown(m_fd, SHUT_WR);
}

// Queued output is dropped. Called from a receive handler, it closes the descriptor now but leaves
// the disconnected signal to onReadable.
void TcpConnection::abort() {
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_outbox.clear();
    closeDescriptor();
    finish();
}

void TcpConnection::disconnectFromHost() {
    if (m_state != State::Open)
        return;
    m_state = State::Disconnecting;
    m_lingerSinceMs = QDateTime::currentMSecsSinceEpoch();
    shutDownSending(); // at once, or once the answer is out (flush)
    // The sweep runs only while it may be needed: it starts with the first lingering connection
    // and discard stops it when the list is empty.
    if (m_listener->m_sweepTimer && !m_listener->m_sweepTimer->isActive())
        m_listener->m_sweepTimer->start();
    finish();
}

void TcpConnection::onReadable() {
    if (m_fd < 0)
        return;
    bool peerClosed = false;
    char buffer[16384];
    qsizetype taken = 0;
    while (taken < kReadChunk) {
        // Keeps the total within kReadChunk: sixteen full buffers of 16384 make 262144, and after
        // 262000 bytes only 144 are asked for. What is left makes the notifier fire again.
        const size_t want = std::min<size_t>(sizeof buffer, size_t(kReadChunk - taken));
        const ssize_t n = ::recv(m_fd, buffer, want, 0);
        if (n > 0) {
            if (!m_finished)
                m_inbox.append(buffer, n); // after the answer the peer's data is only drained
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
    if (m_finished) {
        // Already reported as disconnected, so the peer's end only frees the connection, with no
        // further signal.
        if (peerClosed) {
            closeDescriptor();
            m_listener->discard(this);
        }
        return;
    }
    if (peerClosed) {
        m_peerEof = true;
        m_readNotifier->setEnabled(false);
    }
    // Holds finish back while handlers run, so that disconnected follows the receive that caused
    // it instead of interrupting it.
    m_inHandler = true;
    if (!m_inbox.isEmpty())
        emit m_listener->dataReceived(this);
    // Skipped when the handler above has already answered and disconnected; data that came
    // together with the peer's end is therefore delivered first, and the end only if the
    // connection is still open.
    if (peerClosed && m_state == State::Open) {
        // The peer's end is reported as a receive that finds nothing to read.
        m_state = State::Closed;
        m_inbox.clear();
        emit m_listener->dataReceived(this);
    }
    m_inHandler = false;
    if (m_state != State::Open)
        finish();
}

void TcpConnection::finish() {
    if (m_finished || m_inHandler)
        return;
    m_finished = true;
    emit m_listener->disconnected(this);
    // With the peer's end seen and nothing left to send there is nothing to wait for. Otherwise
    // the connection stays to send its rest or drain the peer.
    if (m_state == State::Closed || (m_peerEof && m_outbox.isEmpty())) {
        closeDescriptor();
        m_listener->discard(this);
    }
}

TcpListener::TcpListener(QObject* parent) : QObject(parent) {}

TcpListener::~TcpListener() {
    abortAll();
}

bool TcpListener::listen() {
    // A second call keeps the present socket and port; a new port takes effect only after
    // abortAll.
    if (m_listenFd >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        emit errorOccurred(socketErrorText(QStringLiteral("Error on socket"), errno), nullptr);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(m_port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        emit errorOccurred(socketErrorText(QStringLiteral("Error on bind"), err), nullptr);
        return false;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        emit errorOccurred(socketErrorText(QStringLiteral("Error on Listen"), err), nullptr);
        return false;
    }
    // Reads the address back, since with port 0 the system picks the number during bind.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_serverPort = ntohs(addr.sin_port);
    m_listenFd = fd;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &TcpListener::acceptPending);
    m_sweepTimer = new QTimer(this);
    m_sweepTimer->setInterval(1000);
    connect(m_sweepTimer, &QTimer::timeout, this, &TcpListener::sweepLingering);
    return true;
}

void TcpListener::acceptPending() {
    while (m_listenFd >= 0) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // On Linux an accepted socket does not inherit the nonblocking flag from the listening
        // one, so it is asked for here; the read loop would block without it.
        const int fd =
            ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            // An interrupted call or a peer that gave up while queued says nothing about the next
            // connection, so the loop goes on.
            if (err == EINTR || err == ECONNABORTED)
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            emit errorOccurred(socketErrorText(QStringLiteral("Error on accept"), err), nullptr);
            // Out of descriptors: pause accepting instead of spinning on the waiting connection.
            if (m_acceptNotifier) {
                m_acceptNotifier->setEnabled(false);
                // The pointer is checked again when the 200 ms are over, as abortAll may have
                // deleted the notifier meanwhile.
                QTimer::singleShot(200, this, [this] {
                    if (m_acceptNotifier)
                        m_acceptNotifier->setEnabled(true);
                });
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        auto* socket = new TcpConnection(this, fd, QString::fromLatin1(text));
        m_connections.append(socket);
        emit accepted(socket);
        // The request usually arrives together with the connection: take it now
        // rather than on the next turn of the loop.
        if (socket->m_state == TcpConnection::State::Open)
            socket->onReadable();
    }
}

void TcpListener::discard(TcpConnection* socket) {
    // Only the call that finds the connection in the list schedules its deletion, so a repeated
    // discard does nothing.
    if (m_connections.removeOne(socket))
        socket->deleteLater();
    if (m_sweepTimer && m_connections.isEmpty())
        m_sweepTimer->stop();
}

void TcpListener::sweepLingering() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Iterates over a copy, because discard removes entries from m_connections.
    const QList<TcpConnection*> all = m_connections;
    for (TcpConnection* s : all) {
        // Checked once a second, so a connection goes after 10 to about 11 seconds: begun at 5000,
        // it stays at 14900 (9900 ms) and is closed at 15900 (10900 ms).
        if (s->m_finished && s->m_lingerSinceMs > 0 && now - s->m_lingerSinceMs >= kLingerMs) {
            s->closeDescriptor();
            discard(s);
        }
    }
}

void TcpListener::abortAll() {
    if (m_acceptNotifier) {
        delete m_acceptNotifier;
        m_acceptNotifier = nullptr;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    const QList<TcpConnection*> all = m_connections;
    // The connections are closed without a disconnected signal; m_finished and Closed also keep a
    // method still running on one of them from reporting it.
    m_connections.clear();
    for (TcpConnection* s : all) {
        s->m_finished = true;
        s->m_state = TcpConnection::State::Closed;
        s->closeDescriptor();
        s->deleteLater();
    }
}

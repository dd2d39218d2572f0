#include "net/tcplistener.h"

#include "net/tcpconnection.h"
#include "net/tlscontext.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How long an answered connection may linger to drain the peer's data before
// it is closed regardless.
constexpr qint64 kLingerMs = 10000;
} // namespace

TcpListener::TcpListener(QObject* parent) : QObject(parent) {
    m_requestDeadline.setSingleShot(true);
    m_requestDeadline.setTimerType(Qt::PreciseTimer); // never early: a request has its full time
    connect(&m_requestDeadline, &QTimer::timeout, this, &TcpListener::closeOverdueRequests);
}

TcpListener::~TcpListener() {
    abortAll();
}

bool TcpListener::listen() {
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
        const int fd =
            ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EINTR || err == ECONNABORTED)
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            emit errorOccurred(socketErrorText(QStringLiteral("Error on accept"), err), nullptr);
            // Out of descriptors: pause accepting instead of spinning on the waiting connection.
            if (m_acceptNotifier) {
                m_acceptNotifier->setEnabled(false);
                QTimer::singleShot(200, this, [this] {
                    if (m_acceptNotifier)
                        m_acceptNotifier->setEnabled(true);
                });
            }
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        auto* socket = new TcpConnection(fd, QString::fromLatin1(text), this);
        adopt(socket);
        emit accepted(socket);
        // The request usually arrives together with the connection: take it now
        // rather than on the next turn of the loop.
        if (socket->isConnected()) {
            if (m_tls)
                socket->startTls(m_tls->context());
            socket->readAvailable();
        }
        // Without a running deadline no older connection waits for its
        // request, so this one's deadline is the next.
        if (socket->isAwaitingRequest() && !m_requestDeadline.isActive())
            m_requestDeadline.start(int(qMax<qint64>(0, m_requestTimeoutMs - socket->msSinceAccept())));
    }
}

void TcpListener::adopt(TcpConnection* socket) {
    m_connections.append(socket); // in order of accept, so also in order of deadline
    ++m_awaitingRequests;
    connect(socket, &TcpConnection::requestWaitEnded, this, &TcpListener::onRequestWaitEnded);
    connect(socket, &TcpConnection::dataReceived, this, [this, socket] { emit dataReceived(socket); });
    connect(socket, &TcpConnection::errorOccurred, this,
            [this, socket](const QString& message) { emit errorOccurred(message, socket); });
    connect(socket, &TcpConnection::disconnected, this, [this, socket] {
        // An answered connection lingers to drain the peer's data: the sweep ends it in time.
        if (m_sweepTimer && !m_sweepTimer->isActive())
            m_sweepTimer->start();
        emit disconnected(socket);
    });
    connect(socket, &TcpConnection::closed, this, [this, socket] { discard(socket); });
    connect(socket, &TcpConnection::tlsFailed, this,
            [this, socket](const QString& reason) { emit tlsFailed(reason, socket); });
}

void TcpListener::discard(TcpConnection* socket) {
    if (m_connections.removeOne(socket))
        socket->deleteLater();
    if (m_sweepTimer && m_connections.isEmpty())
        m_sweepTimer->stop();
}

void TcpListener::sweepLingering() {
    const QList<TcpConnection*> all = m_connections;
    for (TcpConnection* s : all) {
        if (s->hasLingeredFor(kLingerMs)) {
            s->closeSilently();
            discard(s);
        }
    }
}

void TcpListener::onRequestWaitEnded() {
    if (m_awaitingRequests > 0 && --m_awaitingRequests == 0)
        m_requestDeadline.stop(); // nothing left to time: no wakeups while idle
}

void TcpListener::closeOverdueRequests() {
    const QList<TcpConnection*> all = m_connections; // closing one changes the list
    for (TcpConnection* s : all) {
        if (!s->isAwaitingRequest())
            continue;
        const qint64 left = m_requestTimeoutMs - s->msSinceAccept();
        if (left > 0) {
            // The oldest connection that still waits is the next to run out.
            m_requestDeadline.start(int(left));
            return;
        }
        emit requestTimedOut(s);
        s->abort();
    }
}

void TcpListener::abortAll() {
    m_requestDeadline.stop();
    m_awaitingRequests = 0;
    if (m_acceptNotifier) {
        delete m_acceptNotifier;
        m_acceptNotifier = nullptr;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    const QList<TcpConnection*> all = m_connections;
    m_connections.clear();
    for (TcpConnection* s : all) {
        s->disconnect(this);
        s->closeSilently();
        s->deleteLater();
    }
}

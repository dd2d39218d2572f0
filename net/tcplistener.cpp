#include "net/tcplistener.h"

#include "net/tcpconnection.h"
#include "net/tlscontext.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How many connections one readiness of the listening socket accepts.
constexpr int kAcceptsPerTurn = 16;

// The address as dotted decimal text, as inet_ntop writes it, without its formatted printing.
QString dottedAddress(const in_addr& address) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr); // network order
    char text[INET_ADDRSTRLEN];
    char* out = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            *out++ = '.';
        const unsigned value = bytes[i];
        if (value >= 100)
            *out++ = char('0' + value / 100);
        if (value >= 10)
            *out++ = char('0' + value / 10 % 10);
        *out++ = char('0' + value % 10);
    }
    return QString::fromLatin1(text, out - text);
}
} // namespace

TcpListener::TcpListener(QObject* parent) : QObject(parent) {
    m_requestDeadline.setSingleShot(true);
    m_requestDeadline.setTimerType(Qt::PreciseTimer); // never early: a request has its full time
    connect(&m_requestDeadline, &QTimer::timeout, this, &TcpListener::closeOverdueRequests);
}

TcpListener::~TcpListener() {
    abortAll();
    deleteDiscarded();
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
    // When no call comes to delete the closed connections, the loop's wait
    // does, without a wake-up of its own.
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher && !m_idleConnection)
        m_idleConnection = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!m_discarded.empty())
                deleteDiscarded();
        });
    m_sweepTimer = new QTimer(this);
    connect(m_sweepTimer, &QTimer::timeout, this, &TcpListener::sweepLingering);
    return true;
}

void TcpListener::acceptPending() {
    deleteDiscarded();
    // A few connections a turn: the loop then takes the ends of the answered
    // ones before they pile up, since its work for each ready descriptor grows
    // with their number. Those still waiting keep the descriptor ready.
    for (int taken = 0; m_listenFd >= 0 && taken < kAcceptsPerTurn; ++taken) {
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
        auto* socket = new TcpConnection(fd, dottedAddress(peer.sin_addr), m_readWatches.take());
        socket->setOwner(this);
        m_connections.append(socket);
        ++m_awaitingRequests;
        emit accepted(socket);
        // The request usually arrives together with the connection: take it now
        // rather than on the next turn of the loop.
        if (socket->isConnected()) {
            if (m_tls)
                socket->setTransport(m_tls->newTransport());
            socket->readAvailable();
        }
        // Without a running deadline no older connection waits for its
        // request, so this one's deadline is the next.
        if (socket->isAwaitingRequest() && !m_requestDeadline.isActive())
            m_requestDeadline.start(int(qMax<qint64>(0, m_timings.requestLimitMs - socket->msSinceAccept())));
    }
}

void TcpListener::connectionDataReceived(TcpConnection& connection) {
    emit dataReceived(&connection);
}

void TcpListener::connectionDisconnected(TcpConnection& connection) {
    // An answered connection lingers to drain the peer's data: the sweep ends it in time.
    if (m_sweepTimer && !m_sweepTimer->isActive())
        m_sweepTimer->start(qBound(50, std::min(m_timings.lingerMs, m_timings.answerStallMs) / 4, 1000));
    emit disconnected(&connection);
}

void TcpListener::connectionError(TcpConnection& connection, const QString& message) {
    emit errorOccurred(message, &connection);
}

void TcpListener::connectionTlsFailed(TcpConnection& connection, const QString& reason) {
    emit tlsFailed(reason, &connection);
}

void TcpListener::connectionAnswerUndelivered(TcpConnection& connection) {
    emit answerUndelivered(&connection);
}

void TcpListener::connectionRequestWaitEnded(TcpConnection&) {
    if (m_awaitingRequests > 0 && --m_awaitingRequests == 0)
        m_requestDeadline.stop(); // nothing left to time: no wakeups while idle
}

void TcpListener::connectionClosed(TcpConnection& connection) {
    discard(&connection);
}

void TcpListener::discard(TcpConnection* socket) {
    if (m_connections.remove(socket))
        m_discarded.push_back(socket);
    if (m_sweepTimer && m_connections.isEmpty())
        m_sweepTimer->stop();
}

void TcpListener::deleteDiscarded() {
    const std::vector<TcpConnection*> discarded = std::exchange(m_discarded, {});
    for (TcpConnection* socket : discarded) {
        // The watch is handed on only now: until its end the connection's own
        // code (a handler that closed it mid-read) may still touch it.
        std::unique_ptr<ReadWatch> watch = socket->takeReadWatch();
        delete socket;
        m_readWatches.giveBack(std::move(watch));
    }
}

QList<TcpConnection*> TcpListener::connections() const {
    QList<TcpConnection*> all;
    all.reserve(m_connections.size());
    for (TcpConnection* s = m_connections.first(); s; s = s->listNext)
        all.append(s);
    return all;
}

void TcpListener::sweepLingering() {
    deleteDiscarded();
    const QList<TcpConnection*> all = connections(); // closing one changes the list
    for (TcpConnection* s : all) {
        const auto verdict = s->judgeLinger(m_timings.lingerMs, m_timings.answerStallMs);
        if (verdict == TcpConnection::LingerVerdict::Keep)
            continue;
        if (verdict == TcpConnection::LingerVerdict::Undelivered)
            emit answerUndelivered(s);
        s->closeSilently();
        discard(s);
    }
}

void TcpListener::closeOverdueRequests() {
    const QList<TcpConnection*> all = connections(); // closing one changes the list
    for (TcpConnection* s : all) {
        if (!s->isAwaitingRequest())
            continue;
        const qint64 left = m_timings.requestLimitMs - s->msSinceAccept();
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
    for (TcpConnection* s : connections()) {
        s->closeSilently();
        s->setOwner(nullptr);
        discard(s);
    }
}

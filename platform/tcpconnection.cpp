/*
 * Runs one TCP stream on a descriptor watched by the event loop. Received bytes gather in m_inbox
 * until readAll takes them; write queues in m_outbox, and flush sends what the system accepts and
 * waits for writability for the rest. Closing has two stages: finish reports disconnected once,
 * then release closes the descriptor and emits closed, which may come later while the peer's
 * remaining data is drained.
 */
#include "platform/tcpconnection.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// How much one readiness event reads, so that one busy peer cannot hold the loop.
constexpr qsizetype kReadChunk = 256 * 1024;
} // namespace

QString socketErrorText(const QString& operation, int errorNumber) {
    if (errorNumber == 0)
        return operation;
    return operation + QStringLiteral(" [") + QString::number(errorNumber) + QStringLiteral("]: ") +
           QString::fromLocal8Bit(std::strerror(errorNumber));
}

TcpConnection::TcpConnection(int fd, const QString& peer, QObject* parent)
    : QObject(parent), m_fd(fd), m_peerAddress(peer) {
    // The descriptor must already be nonblocking, because the read and send loops run until
    // EAGAIN; this object closes it.
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpConnection::readAvailable);
}

TcpConnection::~TcpConnection() {
    closeDescriptor();
}

void TcpConnection::closeDescriptor() {
    if (m_fd < 0)
        return;
    // The notifiers go quiet before the close, so they never watch a closed or reused descriptor
    // number.
    m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
}

int TcpConnection::readAll(QByteArray& text) {
    text = std::exchange(m_inbox, QByteArray());
    return static_cast<int>(text.size());
}

int TcpConnection::write(const QByteArray& text) {
    if (m_state != State::Open || m_fd < 0) {
        emit errorOccurred(QStringLiteral("Can't send when not connected"));
        return 0;
    }
    m_outbox += text;
    flush();
    // Counts the bytes accepted into m_outbox, some of which may still wait there.
    return static_cast<int>(text.size());
}

void TcpConnection::flush() {
    while (!m_outbox.isEmpty() && m_fd >= 0) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n =
            ::send(m_fd, m_outbox.constData(), static_cast<size_t>(m_outbox.size()), MSG_NOSIGNAL);
        if (n > 0) {
            m_outbox.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!m_writeNotifier) {
                m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
                connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpConnection::onWritable);
            }
            m_writeNotifier->setEnabled(true);
            return;
        }
        const int err = errno;
        m_outbox.clear();
        emit errorOccurred(socketErrorText(QStringLiteral("Send error"), err));
        return;
    }
    // An idle socket is nearly always writable, so an enabled notifier would wake the loop without
    // end.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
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
    m_lingering.start();
    shutDownSending(); // at once, or once the answer is out (flush)
    finish();
}

void TcpConnection::readAvailable() {
    if (m_fd < 0)
        return;
    bool peerClosed = false;
    char buffer[16384];
    qsizetype taken = 0;
    while (taken < kReadChunk) {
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
        if (peerClosed)
            release();
        return;
    }
    if (peerClosed) {
        m_peerEof = true;
        // End of stream stays readable, so the notifier would otherwise fire again and again.
        m_readNotifier->setEnabled(false);
    }
    // While this is set, finish does nothing: a handler that calls disconnectFromHost or abort
    // gets its disconnected signal only after it has returned, from the call at the end.
    m_inHandler = true;
    if (!m_inbox.isEmpty())
        emit dataReceived();
    if (peerClosed && m_state == State::Open) {
        // The peer's end is reported as a receive that finds nothing to read.
        m_state = State::Closed;
        m_inbox.clear();
        emit dataReceived();
    }
    m_inHandler = false;
    if (m_state != State::Open)
        finish();
}

void TcpConnection::finish() {
    if (m_finished || m_inHandler)
        return;
    // Set before the signal, so an abort() from its handler does not report twice; the state check
    // below still sees the Closed it leaves.
    m_finished = true;
    emit disconnected();
    if (m_state == State::Closed || (m_peerEof && m_outbox.isEmpty()))
        release();
}

void TcpConnection::release() {
    closeDescriptor();
    emit closed();
}

// True only after disconnected was reported and disconnectFromHost has started the clock; an open
// connection never counts as lingering.
bool TcpConnection::hasLingeredFor(qint64 lingerMs) const {
    return m_finished && m_lingering.isValid() && m_lingering.hasExpired(lingerMs);
}

// Closes without emitting disconnected or closed; marking it finished first keeps later calls from
// reporting it.
void TcpConnection::closeSilently() {
    m_finished = true;
    m_state = State::Closed;
    closeDescriptor();
}

#include "net/tcpconnection.h"

#include "net/connectionowner.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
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

TcpConnection::TcpConnection(int fd, const QString& peer, std::unique_ptr<ReadWatch> watch)
    : m_fd(fd), m_peerAddress(peer), m_readWatch(watch ? std::move(watch) : std::make_unique<ReadWatch>()),
      m_transport(std::make_unique<PlainTransport>()) {
    m_accepted.start();
    m_readWatch->watch(m_fd, [this] { readAvailable(); });
}

TcpConnection::~TcpConnection() {
    closeDescriptor();
}

void TcpConnection::closeDescriptor() {
    if (m_fd < 0)
        return;
    if (m_readWatch)
        m_readWatch->release();
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    ::close(m_fd);
    m_fd = -1;
}

int TcpConnection::readAll(QByteArray& text) {
    text = std::exchange(m_inbox, QByteArray());
    return static_cast<int>(text.size());
}

bool TcpConnection::writeAndDisconnect(const QByteArray& text) {
    const bool sent = write(text);
    disconnectFromHost();
    return sent;
}

bool TcpConnection::write(const QByteArray& text) {
    if (m_state != State::Open || m_fd < 0) {
        reportError(QStringLiteral("Can't send when not connected"));
        return false;
    }
    if (m_transport->isPlain() && m_outbox.isEmpty()) {
        // Nothing waits: the text goes out from where it is, and only what
        // the system cannot take at once is kept.
        const qsizetype sent = sendNow(text);
        if (sent < 0)
            return failSending(errno);
        if (sent < text.size()) {
            m_outbox = text.sliced(sent);
            waitUntilWritable();
        }
        return true;
    }
    QString reason;
    if (!m_transport->encode(text, m_outbox, reason)) {
        failTransport(reason);
        return false;
    }
    return flush();
}

// Sends as much of data as the socket takes now: the number of bytes sent,
// or -1 when the system refused (errno tells why).
qsizetype TcpConnection::sendNow(QByteArrayView data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(m_fd, data.data() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return -1;
    }
    return done;
}

bool TcpConnection::failSending(int error) {
    m_outbox.clear();
    reportError(socketErrorText(QStringLiteral("Send error"), error));
    if (m_finished && m_fd >= 0) {
        // The rest of an answer already handed over cannot go out: the peer is gone.
        reportUndelivered();
        release();
    }
    return false;
}

// The transport cannot go on (a failed handshake, a broken record): what it
// still has to say (an alert) goes out, then the connection is aborted.
void TcpConnection::failTransport(const QString& reason) {
    flush();
    reportTlsFailure(reason);
    abort();
}

// The rest goes out as soon as the socket takes it.
void TcpConnection::waitUntilWritable() {
    if (!m_writeNotifier) {
        m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpConnection::onWritable);
    }
    m_writeNotifier->setEnabled(true);
}

bool TcpConnection::flush() {
    if (!m_outbox.isEmpty() && m_fd >= 0) {
        const qsizetype sent = sendNow(m_outbox);
        if (sent < 0)
            return failSending(errno);
        if (sent < m_outbox.size()) {
            m_outbox.remove(0, sent);
            waitUntilWritable();
            return true;
        }
        m_outbox.resize(0); // keeps its room for the next records
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_state == State::Disconnecting)
        endSending();
    return true;
}

void TcpConnection::onWritable() {
    flush();
}

// The whole answer is with the system: the peer is to see the end of the
// stream. When the peer has ended its side already, the close does that and
// nothing is left to drain; otherwise the sending side is shut down and the
// connection drains the peer's data until the peer ends its side too.
void TcpConnection::endSending() {
    if (m_fd < 0 || !m_outbox.isEmpty())
        return;
    if (m_peerEof) {
        if (m_finished)
            release();
        else
            closeDescriptor(); // finish reports the end and releases it
        return;
    }
    ::shutdown(m_fd, SHUT_WR);
    m_progress.start();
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
    m_progress.start();
    m_transport->endOutput(m_outbox);
    flush(); // ends the sending side at once, or once the answer is out
    finish();
}

void TcpConnection::readAvailable() {
    if (m_fd < 0)
        return;
    bool peerEnded = false; // end of stream: the peer sends nothing more
    bool peerReset = false; // the connection is gone
    char buffer[16384];
    qsizetype taken = 0;
    // What the transport is to take; a plain connection's bytes go to the inbox directly.
    QByteArray raw;
    QByteArray& into = m_transport->isPlain() ? m_inbox : raw;
    while (taken < kReadChunk) {
        const size_t want = std::min<size_t>(sizeof buffer, size_t(kReadChunk - taken));
        const ssize_t n = ::recv(m_fd, buffer, want, 0);
        if (n > 0) {
            // After the answer, or after the peer's close_notify, the peer's data is only drained.
            if (!m_finished && !m_inputEnded)
                into.append(buffer, n);
            taken += n;
            // Less than asked for: the socket had no more. What comes later
            // wakes the loop again, so no call is spent to learn "nothing".
            if (size_t(n) < want)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        (n == 0 ? peerEnded : peerReset) = true;
        break;
    }
    if (peerEnded || peerReset) {
        m_peerEof = true;
        m_readWatch->setEnabled(false); // the end stays readable: it is not reported again
    }
    if (m_finished) {
        // Answered: a reset ends it; the peer's end closes it once the answer is out.
        if (peerReset) {
            if (bytesNotTaken() > 0)
                reportUndelivered();
            release();
        } else if (peerEnded) {
            endSending();
        }
        return;
    }
    bool transportEnded = false;
    if (!raw.isEmpty()) {
        QString reason;
        const Transport::Input input = m_transport->takeInput(raw, m_inbox, m_outbox, reason);
        if (input == Transport::Input::Failed) {
            failTransport(reason);
            return;
        }
        flush(); // handshake records, or a key update's or ticket's answer
        if (input == Transport::Input::Ended) {
            transportEnded = true;
            reportTlsFailure(reason);
        }
    }
    // The peer's end, of its stream or within the transport, is reported once.
    const bool endedNow = (peerEnded || peerReset || transportEnded) && !m_inputEnded;
    m_inputEnded = m_inputEnded || endedNow;
    m_inHandler = true;
    if (!m_inbox.isEmpty())
        reportDataReceived();
    if (m_state == State::Open && (endedNow || peerReset)) {
        // The peer's end is reported as a receive that finds nothing to read.
        // After a complete request it only means that no more input comes: the
        // peer still reads, and its answer goes out when it is ready. Before
        // the request is complete, or after a reset, the connection has ended.
        if (peerReset || m_awaitingRequest)
            m_state = State::Closed;
        m_inbox.clear();
        if (endedNow)
            reportDataReceived();
    }
    m_inHandler = false;
    if (m_state != State::Open)
        finish();
}

void TcpConnection::setRequestComplete() {
    endRequestWait();
}

void TcpConnection::endRequestWait() {
    if (!m_awaitingRequest)
        return;
    m_awaitingRequest = false;
    emit requestWaitEnded();
    if (m_owner)
        m_owner->connectionRequestWaitEnded(*this);
}

void TcpConnection::finish() {
    if (m_finished || m_inHandler)
        return;
    m_finished = true;
    endRequestWait();
    reportDisconnected();
    // Closed already when the peer's end came before the answer went out.
    if (m_state == State::Closed || m_fd < 0)
        release();
}

// The answer's bytes that the peer has not taken yet: those still in the
// outbox and those the system holds, sent or not, that the peer has not
// acknowledged (the end of the stream counts as one).
qint64 TcpConnection::bytesNotTaken() const {
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &queued) != 0)
        queued = 0;
    return m_outbox.size() + queued;
}

TcpConnection::LingerVerdict TcpConnection::judgeLinger(qint64 lingerMs, qint64 stallMs) {
    if (!m_finished || m_fd < 0)
        return LingerVerdict::Keep;
    const qint64 notTaken = bytesNotTaken();
    if (notTaken != m_notTaken) {
        // The peer took bytes (or the last of the answer went to the system).
        m_notTaken = notTaken;
        m_progress.start();
        return LingerVerdict::Keep;
    }
    if (!m_progress.hasExpired(notTaken > 0 ? stallMs : lingerMs))
        return LingerVerdict::Keep;
    return notTaken > 0 ? LingerVerdict::Undelivered : LingerVerdict::Close;
}

void TcpConnection::drainInput() {
    char buffer[16384];
    for (int i = 0; i < 64 && ::recv(m_fd, buffer, sizeof buffer, 0) > 0; ++i) {
    }
}

void TcpConnection::closeSilently() {
    m_finished = true;
    m_awaitingRequest = false;
    m_state = State::Closed;
    if (m_fd >= 0 && !m_peerEof)
        drainInput();
    closeDescriptor();
}

void TcpConnection::release() {
    closeDescriptor();
    reportClosed();
}

void TcpConnection::reportDataReceived() {
    emit dataReceived();
    if (m_owner)
        m_owner->connectionDataReceived(*this);
}

void TcpConnection::reportDisconnected() {
    emit disconnected();
    if (m_owner)
        m_owner->connectionDisconnected(*this);
}

void TcpConnection::reportError(const QString& message) {
    emit errorOccurred(message);
    if (m_owner)
        m_owner->connectionError(*this, message);
}

void TcpConnection::reportUndelivered() {
    emit answerUndelivered();
    if (m_owner)
        m_owner->connectionAnswerUndelivered(*this);
}

void TcpConnection::reportClosed() {
    emit closed();
    if (m_owner)
        m_owner->connectionClosed(*this);
}

void TcpConnection::reportTlsFailure(const QString& reason) {
    emit tlsFailed(reason);
    if (m_owner)
        m_owner->connectionTlsFailed(*this, reason);
}

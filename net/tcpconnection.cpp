#include "net/tcpconnection.h"

#include "net/tcplistener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {
// How much one readiness event reads, so that one busy peer cannot hold the loop.
constexpr qsizetype kReadChunk = 256 * 1024;

// The oldest error OpenSSL queued for the last call, as text; the queue is
// emptied, so that the next call's result is judged on its own.
QString takeOpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}
} // namespace

QString socketErrorText(const QString& operation, int errorNumber) {
    if (errorNumber == 0)
        return operation;
    return operation + QStringLiteral(" [") + QString::number(errorNumber) + QStringLiteral("]: ") +
           QString::fromLocal8Bit(std::strerror(errorNumber));
}

TcpConnection::TcpConnection(int fd, const QString& peer, QObject* parent)
    : TcpConnection(fd, peer, std::make_unique<ReadWatch>()) {
    setParent(parent);
}

TcpConnection::TcpConnection(int fd, const QString& peer, std::unique_ptr<ReadWatch> watch)
    : m_fd(fd), m_peerAddress(peer), m_readWatch(std::move(watch)) {
    m_accepted.start();
    m_readWatch->watch(m_fd, this);
}

TcpConnection::~TcpConnection() {
    closeDescriptor();
    // The watch is handed on only now: until its end the connection's own
    // code (a handler that closed it mid-read) may still touch it.
    if (m_listener)
        m_listener->recycle(m_readWatch);
    SSL_free(m_tls);
}

void TcpConnection::startTls(SSL_CTX* context) {
    m_tls = SSL_new(context);
    SSL_set_bio(m_tls, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(m_tls);
}

// Moves what TLS has to send (handshake records, encrypted data, alerts) to the outbox.
void TcpConnection::takeTlsOutput() {
    BIO* out = SSL_get_wbio(m_tls);
    char buffer[16384];
    int n = 0;
    while ((n = BIO_read(out, buffer, sizeof buffer)) > 0)
        m_outbox.append(buffer, n);
}

void TcpConnection::failTls(const QString& reason) {
    takeTlsOutput(); // the alert, when there is one
    flush();
    reportTlsFailure(reason);
    abort();
}

// Takes bytes read from the socket through TLS; the plain text goes to the
// inbox. False when the connection failed and was aborted.
bool TcpConnection::takeTlsInput(const QByteArray& raw) {
    if (!m_tlsHandshakeDone && m_rawReceived == 0 && !raw.isEmpty() && raw.front() != '\x16') {
        // A TLS connection starts with a handshake record (type 22).
        failTls(QStringLiteral("Die Anfrage ist unverschlüsselt, der Port spricht nur TLS."));
        return false;
    }
    m_rawReceived += raw.size();
    if (m_rawReceived > kMaxReceivedBytes) {
        failTls(QStringLiteral("Die Verbindung hat mehr als %1 Bytes gesendet.").arg(kMaxReceivedBytes));
        return false;
    }
    BIO_write(SSL_get_rbio(m_tls), raw.constData(), int(raw.size()));
    if (!m_tlsHandshakeDone) {
        // SSL_get_error judges by the queue: it must hold only this call's errors.
        ERR_clear_error();
        const int result = SSL_do_handshake(m_tls);
        const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_tls, result);
        if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const long verify = SSL_get_verify_result(m_tls);
            QString reason = QStringLiteral("Der TLS-Handshake ist gescheitert: ") + takeOpenSslError();
            if (verify != X509_V_OK)
                reason += QStringLiteral(" (") + QString::fromLatin1(X509_verify_cert_error_string(verify)) +
                          QLatin1Char(')');
            failTls(reason);
            return false;
        }
        m_tlsHandshakeDone = result == 1;
    }
    if (m_tlsHandshakeDone) {
        char buffer[16384];
        int n = 0;
        ERR_clear_error();
        while ((n = SSL_read(m_tls, buffer, sizeof buffer)) > 0) {
            m_inbox.append(buffer, n);
            ERR_clear_error();
        }
        switch (SSL_get_error(m_tls, n)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            break; // the rest of a record is still on its way
        case SSL_ERROR_ZERO_RETURN:
            // close_notify: the peer sends nothing more, as with the end of a plain stream.
            m_tlsClosedByPeer = true;
            reportTlsFailure(QStringLiteral("Der Rechner hat die TLS-Verbindung beendet (close_notify)."));
            break;
        default:
            // A record that fails its check, an alert, a protocol error: the connection is dead.
            failTls(QStringLiteral("Die TLS-Verbindung ist gescheitert: ") + takeOpenSslError());
            return false;
        }
    }
    // Handshake records, or a key update's or ticket's answer.
    takeTlsOutput();
    flush();
    return true;
}

void TcpConnection::closeDescriptor() {
    if (m_fd < 0)
        return;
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
    if (!m_tls) {
        if (!m_outbox.isEmpty()) {
            m_outbox += text; // after what still waits
            return flush();
        }
        // Nothing waits: the text goes out from where it is, and only what
        // the system cannot take at once is kept.
        const qsizetype sent = sendNow(text);
        if (sent < 0)
            return failSending(errno);
        if (sent < text.size()) {
            m_outbox = text.sliced(sent);
            waitUntilWritable();
            return true;
        }
        return flush();
    }
    if (!text.isEmpty()) {
        ERR_clear_error();
        // Without partial writes, SSL_write takes all of the text or fails.
        if (SSL_write(m_tls, text.constData(), int(text.size())) != int(text.size())) {
            failTls(QStringLiteral("Die Antwort kann nicht verschlüsselt werden: ") + takeOpenSslError());
            return false;
        }
    }
    takeTlsOutput();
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
    if (m_tls && m_tlsHandshakeDone) {
        ERR_clear_error();
        SSL_shutdown(m_tls); // close_notify goes out before the end of the stream
        takeTlsOutput();
    }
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
    QByteArray raw; // what TLS is to decrypt
    while (taken < kReadChunk) {
        const size_t want = std::min<size_t>(sizeof buffer, size_t(kReadChunk - taken));
        const ssize_t n = ::recv(m_fd, buffer, want, 0);
        if (n > 0) {
            // After the answer, or after the peer's close_notify, the peer's data is only drained.
            if (!m_finished && !m_inputEnded)
                (m_tls ? raw : m_inbox).append(buffer, n);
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
    if (m_tls && !raw.isEmpty() && !takeTlsInput(raw))
        return;
    // The peer's end, of its stream or of TLS, is reported once.
    const bool endedNow = (peerEnded || peerReset || m_tlsClosedByPeer) && !m_inputEnded;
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
    if (m_listener)
        m_listener->onRequestWaitEnded();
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

void TcpConnection::release() {
    closeDescriptor();
    reportClosed();
}

void TcpConnection::reportDataReceived() {
    emit dataReceived();
    if (m_listener)
        emit m_listener->dataReceived(this);
}

void TcpConnection::reportDisconnected() {
    emit disconnected();
    if (m_listener)
        m_listener->onDisconnected(this);
}

void TcpConnection::reportError(const QString& message) {
    emit errorOccurred(message);
    if (m_listener)
        emit m_listener->errorOccurred(message, this);
}

void TcpConnection::reportUndelivered() {
    emit answerUndelivered();
    if (m_listener)
        emit m_listener->answerUndelivered(this);
}

void TcpConnection::reportClosed() {
    emit closed();
    if (m_listener)
        m_listener->discard(this);
}

void TcpConnection::reportTlsFailure(const QString& reason) {
    emit tlsFailed(reason);
    if (m_listener)
        emit m_listener->tlsFailed(reason, this);
}

void TcpConnection::closeSilently() {
    m_finished = true;
    m_awaitingRequest = false;
    m_state = State::Closed;
    if (m_fd >= 0 && !m_peerEof)
        drainInput();
    closeDescriptor();
}

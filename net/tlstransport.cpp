#include "net/tlstransport.h"

#include "wire/limits.h"
#include "wire/opensslerror.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

TlsTransport::TlsTransport(SSL_CTX* context) : m_tls(SSL_new(context)) {
    SSL_set_bio(m_tls, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(m_tls);
}

TlsTransport::~TlsTransport() {
    SSL_free(m_tls);
}

// Moves what TLS has to send (handshake records, encrypted data, alerts) to out.
void TlsTransport::takeOutput(QByteArray& out) {
    BIO* written = SSL_get_wbio(m_tls);
    char buffer[16384];
    int n = 0;
    while ((n = BIO_read(written, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
}

Transport::Input TlsTransport::handshake(QString& reason) {
    // SSL_get_error judges by the queue: it must hold only this call's errors.
    ERR_clear_error();
    const int result = SSL_do_handshake(m_tls);
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_tls, result);
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        const long verify = SSL_get_verify_result(m_tls);
        reason = QStringLiteral("Der TLS-Handshake ist gescheitert: ") + takeOpenSslError();
        if (verify != X509_V_OK)
            reason += QStringLiteral(" (") + QString::fromLatin1(X509_verify_cert_error_string(verify)) +
                      QLatin1Char(')');
        return Input::Failed;
    }
    m_handshakeDone = result == 1;
    return Input::Taken;
}

Transport::Input TlsTransport::takeInput(QByteArrayView raw, QByteArray& plain, QByteArray& out,
                                         QString& reason) {
    Input result = Input::Taken;
    if (m_closedByPeer || raw.isEmpty())
        return result; // after close_notify the peer's bytes are only drained
    if (!m_handshakeDone && m_rawReceived == 0 && raw.front() != '\x16') {
        // A TLS connection starts with a handshake record (type 22).
        reason = QStringLiteral("Die Anfrage ist unverschlüsselt, der Port spricht nur TLS.");
        return Input::Failed;
    }
    m_rawReceived += raw.size();
    if (m_rawReceived > kMaxMessageBytes) {
        reason = QStringLiteral("Die Verbindung hat mehr als %1 Bytes gesendet.").arg(kMaxMessageBytes);
        takeOutput(out);
        return Input::Failed;
    }
    BIO_write(SSL_get_rbio(m_tls), raw.data(), int(raw.size()));
    if (!m_handshakeDone && handshake(reason) == Input::Failed) {
        takeOutput(out); // the alert
        return Input::Failed;
    }
    if (m_handshakeDone) {
        char buffer[16384];
        int n = 0;
        ERR_clear_error();
        while ((n = SSL_read(m_tls, buffer, sizeof buffer)) > 0) {
            plain.append(buffer, n);
            ERR_clear_error();
        }
        switch (SSL_get_error(m_tls, n)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            break; // the rest of a record is still on its way
        case SSL_ERROR_ZERO_RETURN:
            // close_notify: the peer sends nothing more, as with the end of a plain stream.
            m_closedByPeer = true;
            reason = QStringLiteral("Der Rechner hat die TLS-Verbindung beendet (close_notify).");
            result = Input::Ended;
            break;
        default:
            // A record that fails its check, an alert, a protocol error: the connection is dead.
            reason = QStringLiteral("Die TLS-Verbindung ist gescheitert: ") + takeOpenSslError();
            takeOutput(out);
            return Input::Failed;
        }
    }
    // Handshake records, or a key update's or ticket's answer.
    takeOutput(out);
    return result;
}

bool TlsTransport::encode(QByteArrayView text, QByteArray& out, QString& reason) {
    if (!text.isEmpty()) {
        ERR_clear_error();
        // Without partial writes, SSL_write takes all of the text or fails.
        if (SSL_write(m_tls, text.data(), int(text.size())) != int(text.size())) {
            reason = QStringLiteral("Die Antwort kann nicht verschlüsselt werden: ") + takeOpenSslError();
            takeOutput(out);
            return false;
        }
    }
    takeOutput(out);
    return true;
}

void TlsTransport::endOutput(QByteArray& out) {
    if (!m_handshakeDone)
        return;
    ERR_clear_error();
    SSL_shutdown(m_tls); // close_notify goes out before the end of the stream
    takeOutput(out);
}

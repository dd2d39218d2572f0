/*
 * Carries one request to one host over a QSslSocket, driven by the signals of the socket and a
 * timer. start() opens the connection, the request goes out once the link is ready, the reply
 * gathers in m_reply, and the peer's close hands it to parseAnswer. Each ending passes through
 * finish(), where the first one wins: it sets m_done, and later endings change nothing. m_done and
 * m_reply are not reset, so an object serves for one call.
 */
#include "tools/hostcall.h"

QString hostAndPort(const QString& host, quint16 port) {
    // The colon tells an IPv6 address from a name: "::1" with port 80 gives "[::1]:80", "pc7"
    // gives "pc7:80".
    const QString name = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return name + QLatin1Char(':') + QString::number(port);
}

QString tlsErrorText(QSslError::SslError error, const QString& libraryText) {
    switch (error) {
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("Das Zertifikat ist selbst signiert und nicht vertrauenswürdig");
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("Die Zertifikatskette endet bei einem selbst signierten Zertifikat, das keine "
                              "der CAs aus --tls-ca ist");
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
        return QStringLiteral("Das Zertifikat stammt von einer unbekannten CA (keine der CAs aus --tls-ca)");
    case QSslError::CertificateExpired:
        return QStringLiteral("Das Zertifikat ist abgelaufen");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("Das Zertifikat ist noch nicht gültig");
    case QSslError::HostNameMismatch:
        return QStringLiteral("Das Zertifikat gilt nicht für diesen Rechnernamen");
    case QSslError::CertificateRevoked:
        return QStringLiteral("Das Zertifikat ist widerrufen");
    default:
        return libraryText;
    }
}

HostCall::HostCall(const QString& host, quint16 port, const QByteArray& body, int timeoutMs,
                   const std::optional<QSslConfiguration>& tls, QObject* parent)
    : QObject(parent), m_host(host), m_port(port), m_body(body), m_timeoutMs(timeoutMs), m_tls(tls) {
    // Qt stops reading from the peer once this much waits: a peer that sends
    // without end costs no more memory than the limit.
    m_socket.setReadBufferSize(kMaxAnswerBytes + 1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HostCall::onTimeout);
    connect(&m_socket, &QSslSocket::connected, this, &HostCall::onConnected);
    connect(&m_socket, &QSslSocket::encrypted, this, &HostCall::sendRequest);
    connect(&m_socket, &QSslSocket::readyRead, this, &HostCall::onReadyRead);
    connect(&m_socket, &QSslSocket::disconnected, this, &HostCall::onDisconnected);
    connect(&m_socket, &QSslSocket::errorOccurred, this, &HostCall::onError);
    // The errors are not ignored here, and finish() aborts the socket, so a host whose certificate
    // fails the check is not sent the request.
    connect(&m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& error : errors) {
            // An unknown CA comes as two errors of the same German text.
            const QString text = tlsErrorText(error.error(), error.errorString());
            if (!texts.contains(text))
                texts << text;
        }
        finish(Outcome::NoConnection, QStringLiteral("TLS: ") + texts.join(QStringLiteral("; ")));
    });
}

void HostCall::start() {
    m_clock.start();
    m_timer.start(m_timeoutMs);
    if (m_tls) {
        m_socket.setSslConfiguration(*m_tls);
        m_socket.connectToHostEncrypted(m_host, m_port);
    } else {
        m_socket.connectToHost(m_host, m_port);
    }
}

void HostCall::onConnected() {
    m_connected = true;
    m_timer.start(m_timeoutMs); // the answer gets the whole timeout again
    // With TLS, connected comes before the handshake; the encrypted signal calls sendRequest()
    // then.
    if (!m_tls)
        sendRequest();
}

// Plain at once, over TLS once the handshake is done.
void HostCall::sendRequest() {
    const QByteArray hostHeader = hostAndPort(m_host, m_port).toUtf8();
    m_socket.write(makeRequestHeader(hostHeader, m_body.size()) + m_body);
}

void HostCall::onReadyRead() {
    if (m_done)
        return;
    // One byte over the limit is enough to prove an answer too long, while one of exactly the
    // limit passes. With a limit of 100 and 60 bytes held, this asks for 41.
    m_reply += m_socket.read(kMaxAnswerBytes + 1 - m_reply.size());
    if (m_reply.size() > kMaxAnswerBytes)
        finish(Outcome::InvalidAnswer,
               QStringLiteral("Die Antwort ist länger als %1 Bytes.").arg(kMaxAnswerBytes));
}

void HostCall::onDisconnected() {
    if (m_done)
        return;
    // Bytes may still wait in the socket's buffer after the close. Taking them can itself end the
    // call as too long, hence the second look at m_done.
    onReadyRead();
    if (m_done)
        return;
    if (m_reply.isEmpty()) {
        finish(Outcome::ClosedWithoutAnswer);
        return;
    }
    // Only the close marks the answer as complete: a peer that answers but keeps the connection
    // open ends in NoAnswerInTime.
    m_answer = parseAnswer(m_reply);
    if (m_answer.ok)
        finish(Outcome::Answered);
    else
        finish(Outcome::InvalidAnswer, m_answer.error);
}

void HostCall::onError(QAbstractSocket::SocketError error) {
    if (m_done)
        return;
    if (m_tls &&
        (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError)) {
        // Over TLS 1.3 a workstation judges the tool's certificate after the
        // tool's side of the handshake: its refusal arrives as an alert in
        // place of the answer.
        const QString text = m_socket.errorString();
        // The alert for an unknown CA does not contain the word "certificate", so it needs its own
        // test.
        const bool certificateRefused =
            text.contains(QLatin1String("alert")) &&
            (text.contains(QLatin1String("certificate")) || text.contains(QLatin1String("unknown ca")));
        finish(Outcome::NoConnection,
               certificateRefused
                   ? QStringLiteral("TLS: Der Rechner hat das Zertifikat abgelehnt (%1)").arg(text)
                   : QStringLiteral("TLS: ") + text);
        return;
    }
    // A close by the peer is reported as an error before disconnected arrives. It is the normal
    // end of an answer, so it takes the same path.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    // A TCP connection whose handshake is unfinished still counts as none. Other errors after that
    // leave the call open, to be ended by disconnected or the timer.
    if (!m_connected || (m_tls && !m_socket.isEncrypted()))
        finish(Outcome::NoConnection, m_socket.errorString());
}

void HostCall::onTimeout() {
    finish(Outcome::NoAnswerInTime);
}

void HostCall::finish(Outcome outcome, const QString& reason) {
    if (m_done)
        return;
    // Set before abort(), which can emit disconnected at once and so re-enter onDisconnected().
    // The signal goes last, so that its receivers find outcome, reason and elapsed time in place.
    m_done = true;
    m_outcome = outcome;
    m_reason = reason;
    m_elapsedMs = m_clock.elapsed();
    m_timer.stop();
    m_socket.abort();
    emit finished();
}

#pragma once

#include "wire/limits.h"
#include "wire/request.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <QTimer>

#include <optional>

// The most an answer may hold, as much as a workstation takes of a request;
// Bolvander's answers are far smaller.
inline constexpr qsizetype kMaxAnswerBytes = kMaxMessageBytes;

// The host and port as a caller writes them: an IPv6 address in brackets.
QString hostAndPort(const QString& host, quint16 port);

// Why the workstation's certificate was not accepted, in German for the
// errors an administrator meets (self-signed, unknown CA, expired, not yet
// valid, another host's name, revoked); libraryText, the TLS library's own
// text, for the rarer others.
QString tlsErrorText(QSslError::SslError error, const QString& libraryText);

// One call to one workstation, carried out on the event loop, so that many
// can run side by side. The connection and then the answer each get the
// timeout; what the peer sends is read up to kMaxAnswerBytes, also after it
// has closed.
class HostCall : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Answered, ClosedWithoutAnswer, NoConnection, NoAnswerInTime, InvalidAnswer };

    // tls: when given, the call goes over TLS with this configuration, the
    // workstation's certificate checked against its CAs and the host name.
    HostCall(const QString& host, quint16 port, const QByteArray& body, int timeoutMs,
             const std::optional<QSslConfiguration>& tls, QObject* parent = nullptr);
    void start();

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    Outcome outcome() const { return m_outcome; }
    // The decoded answer, when the outcome is Answered.
    const CallAnswer& answer() const { return m_answer; }
    // Why the call failed, in German: the system's text for a connection that
    // could not be made, the reader's for an answer that is none.
    QString reason() const { return m_reason; }
    qint64 elapsedMs() const { return m_elapsedMs; }

signals:
    void finished();

private:
    void onConnected();
    void sendRequest();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onTimeout();
    void finish(Outcome outcome, const QString& reason = QString());

    QString m_host;
    quint16 m_port;
    QByteArray m_body;
    int m_timeoutMs;
    std::optional<QSslConfiguration> m_tls;
    QSslSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QByteArray m_reply;
    bool m_connected = false;
    bool m_done = false;
    Outcome m_outcome = Outcome::NoAnswerInTime;
    CallAnswer m_answer;
    QString m_reason;
    qint64 m_elapsedMs = 0;
};

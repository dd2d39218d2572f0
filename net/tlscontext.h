#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class Transport;
typedef struct ssl_ctx_st SSL_CTX;

// What the listener needs to speak TLS: the workstation's certificate chain
// and private key, and optionally the CAs whose certificates a caller must
// present. TLS 1.3 keeps OpenSSL's default suites; TLS 1.2 offers only
// ECDHE with AES-GCM or ChaCha20-Poly1305, in the workstation's order.
class TlsContext {
public:
    // Loads the files (PEM). On failure the result is null and error says why,
    // in German; the key's contents never appear in it. A key with a
    // passphrase is refused without asking for it, and so is an expired
    // certificate.
    static std::shared_ptr<TlsContext> load(const QString& certificateFile, const QString& keyFile,
                                            const QString& clientCaFile, QString& error);
    // The context for the listener's configured files. When they cannot be
    // used, the result is null and failure holds the administrator's text
    // (first line: no calls are taken, then why) for the log and a box.
    static std::shared_ptr<TlsContext> forListener(const QString& certificateFile, const QString& keyFile,
                                                   const QString& clientCaFile, QString& failure);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* context() const { return m_context; }
    // The transport of one connection that speaks TLS with this context.
    std::unique_ptr<Transport> newTransport() const;
    // The workstation certificate's subject, as OpenSSL writes it in one line.
    QString subject() const { return m_subject; }
    // When the workstation certificate expires (UTC).
    QDateTime expiry() const { return m_expiry; }
    // Whether callers must present a certificate of one of the client CAs.
    bool requiresClientCertificate() const { return m_requiresClientCertificate; }
    // The log's lines at start: the certificate shown and whether callers are
    // checked, and a warning when it expires within 30 days of now.
    QStringList startLines(const QDateTime& now) const;

private:
    TlsContext() = default;
    SSL_CTX* m_context = nullptr;
    QString m_subject;
    QDateTime m_expiry;
    bool m_requiresClientCertificate = false;
};

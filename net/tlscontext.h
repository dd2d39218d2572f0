#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

// What the listener needs to speak TLS: the workstation's certificate chain
// and private key, and optionally the CAs whose certificates a caller must
// present. Only TLS 1.2 and 1.3 are offered, with OpenSSL's default ciphers.
class TlsContext {
public:
    // Loads the files (PEM). On failure the result is null and error says why,
    // in German; the key's contents never appear in it.
    static std::shared_ptr<TlsContext> load(const QString& certificateFile, const QString& keyFile,
                                            const QString& clientCaFile, QString& error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    SSL_CTX* context() const { return m_context; }
    // The workstation certificate's subject, as OpenSSL writes it in one line.
    QString subject() const { return m_subject; }
    // When the workstation certificate expires (UTC).
    QDateTime expiry() const { return m_expiry; }
    // Whether callers must present a certificate of one of the client CAs.
    bool requiresClientCertificate() const { return m_requiresClientCertificate; }

private:
    TlsContext() = default;
    SSL_CTX* m_context = nullptr;
    QString m_subject;
    QDateTime m_expiry;
    bool m_requiresClientCertificate = false;
};

#include "net/tlscontext.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {
// The newest OpenSSL error as text, for the administrator's log.
QString openSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// A PEM file is read only when it is a regular file that can be opened.
QString fileProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("Die Datei %1 existiert nicht.").arg(path);
    if (!info.isFile())
        return QStringLiteral("%1 ist keine reguläre Datei.").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(path);
    return QString();
}

QDateTime fromAsn1Time(const ASN1_TIME* time) {
    struct tm broken {};
    if (!time || ASN1_TIME_to_tm(time, &broken) != 1)
        return QDateTime();
    return QDateTime(QDate(broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday),
                     QTime(broken.tm_hour, broken.tm_min, broken.tm_sec), Qt::UTC);
}
} // namespace

std::shared_ptr<TlsContext> TlsContext::load(const QString& certificateFile, const QString& keyFile,
                                             const QString& clientCaFile, QString& error) {
    for (const QString& path : {certificateFile, keyFile, clientCaFile}) {
        if (path.isEmpty())
            continue;
        error = fileProblem(path);
        if (!error.isEmpty())
            return nullptr;
    }
    std::shared_ptr<TlsContext> tls(new TlsContext);
    tls->m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX* ctx = tls->m_context;
    if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
        error = QStringLiteral("TLS kann nicht eingerichtet werden: ") + openSslError();
        return nullptr;
    }
    const QByteArray certificate = QFile::encodeName(certificateFile);
    const QByteArray key = QFile::encodeName(keyFile);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificate.constData()) != 1) {
        error = QStringLiteral("Das Zertifikat %1 kann nicht geladen werden: %2")
                    .arg(certificateFile, openSslError());
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1) {
        ERR_clear_error(); // the reason may quote the file; the key is named by its path only
        error = QStringLiteral("Der Schlüssel %1 kann nicht geladen werden.").arg(keyFile);
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        error =
            QStringLiteral("Der Schlüssel %1 passt nicht zum Zertifikat %2.").arg(keyFile, certificateFile);
        return nullptr;
    }
    if (!clientCaFile.isEmpty()) {
        const QByteArray ca = QFile::encodeName(clientCaFile);
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca.constData());
        if (SSL_CTX_load_verify_locations(ctx, ca.constData(), nullptr) != 1 || !names) {
            error = QStringLiteral("Die CA-Datei %1 kann nicht geladen werden: %2")
                        .arg(clientCaFile, openSslError());
            return nullptr;
        }
        SSL_CTX_set_client_CA_list(ctx, names);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        tls->m_requiresClientCertificate = true;
    }
    if (X509* own = SSL_CTX_get0_certificate(ctx)) {
        char subject[512] = {};
        X509_NAME_oneline(X509_get_subject_name(own), subject, sizeof subject);
        tls->m_subject = QString::fromUtf8(subject);
        tls->m_expiry = fromAsn1Time(X509_get0_notAfter(own));
    }
    return tls;
}

TlsContext::~TlsContext() {
    SSL_CTX_free(m_context);
}

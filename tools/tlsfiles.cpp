#include "tools/tlsfiles.h"

#include "wire/pemkey.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {
// More than any certificate bundle or key holds.
constexpr qint64 kMaxPemBytes = 4 * 1024 * 1024;

// The file's text, when it is a readable regular file of a sane size. The
// path is a file name, never a pattern: nothing is searched for it.
std::optional<QByteArray> readPemFile(const QString& path, QString& error) {
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 ist keine lesbare Datei.").arg(path);
        return std::nullopt;
    }
    const QByteArray text = file.read(kMaxPemBytes + 1);
    if (text.size() > kMaxPemBytes) {
        error = QStringLiteral("%1 ist größer als %2 Bytes.").arg(path).arg(kMaxPemBytes);
        return std::nullopt;
    }
    return text;
}

// The private key of PEM text, checked against the certificate; OpenSSL
// reads it, so that every key type it knows (Ed25519 among them) loads.
std::optional<QSslKey> privateKeyFor(const QSslCertificate& certificate, const QByteArray& pem,
                                     const QString& keyFile, const QString& certificateFile, QString& error) {
    bool passphraseWanted = false;
    BIO* memory = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = readKeyWithoutPassphrase(memory, passphraseWanted);
    BIO_free(memory);
    const QByteArray der = certificate.toDer();
    const unsigned char* derData = reinterpret_cast<const unsigned char*>(der.constData());
    X509* x509 = d2i_X509(nullptr, &derData, long(der.size()));
    const bool fits = key && x509 && X509_check_private_key(x509, key) == 1;
    X509_free(x509);
    ERR_clear_error();
    if (!key) {
        error = passphraseWanted
                    ? QStringLiteral("Der Schlüssel %1 ist mit einer Passphrase geschützt.").arg(keyFile)
                    : QStringLiteral("Der Schlüssel %1 kann nicht gelesen werden.").arg(keyFile);
        return std::nullopt;
    }
    if (!fits) {
        EVP_PKEY_free(key);
        error =
            QStringLiteral("Der Schlüssel %1 passt nicht zum Zertifikat %2.").arg(keyFile, certificateFile);
        return std::nullopt;
    }
    // Qt reads RSA and EC keys itself; a key of a type Qt has no name for
    // (Ed25519) it takes over as OpenSSL's own.
    const int type = EVP_PKEY_get_base_id(key);
    if (type == EVP_PKEY_RSA || type == EVP_PKEY_EC) {
        const QSslKey own(pem, type == EVP_PKEY_RSA ? QSsl::Rsa : QSsl::Ec, QSsl::Pem);
        if (!own.isNull()) {
            EVP_PKEY_free(key);
            return own;
        }
    }
    return QSslKey(Qt::HANDLE(key), QSsl::PrivateKey);
}
} // namespace

std::optional<QSslConfiguration> tlsConfiguration(const QString& caFile, const QString& certificateFile,
                                                  const QString& keyFile, QString& error) {
    if (caFile.isEmpty() || certificateFile.isEmpty() != keyFile.isEmpty()) {
        error = QStringLiteral("TLS braucht --tls-ca, und --tls-cert nur zusammen mit --tls-key.");
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    const std::optional<QByteArray> caText = readPemFile(caFile, error);
    if (!caText)
        return std::nullopt;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(*caText, QSsl::Pem);
    if (authorities.isEmpty()) {
        error = QStringLiteral("Keine CA-Zertifikate in %1.").arg(caFile);
        return std::nullopt;
    }
    configuration.setCaCertificates(authorities);
    if (certificateFile.isEmpty())
        return configuration;
    const std::optional<QByteArray> certificateText = readPemFile(certificateFile, error);
    if (!certificateText)
        return std::nullopt;
    const std::optional<QByteArray> keyText = readPemFile(keyFile, error);
    if (!keyText)
        return std::nullopt;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificateText, QSsl::Pem);
    if (chain.isEmpty()) {
        error = QStringLiteral("Das Zertifikat %1 kann nicht gelesen werden.").arg(certificateFile);
        return std::nullopt;
    }
    const std::optional<QSslKey> key =
        privateKeyFor(chain.front(), *keyText, keyFile, certificateFile, error);
    if (!key)
        return std::nullopt;
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(*key);
    return configuration;
}

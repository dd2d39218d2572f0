/*
 * Turns the configured PEM files into one OpenSSL server context from which each TLS connection
 * gets its transport. Loading runs in a fixed order: file checks, protocol settings, certificate,
 * expiry, private key, then the optional client CAs, because later steps need the certificate
 * already in the context. The first failing step ends the load with a German text in the caller's
 * string. After a successful load nothing here changes the object again, so connections can share
 * it.
 */
#include "net/tlscontext.h"

#include "net/tlstransport.h"
#include "wire/opensslerror.h"
#include "wire/pemkey.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {
// TLS 1.2 suites: forward secrecy and authenticated encryption only, so that
// a key that leaks later does not open recorded answers; strongest first.
constexpr const char* kTls12Ciphers = "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                      "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                                      "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256";
// Sessions resumed with a ticket or an id belong to this program only.
constexpr unsigned char kSessionIdContext[] = "bolvander";

// A PEM file is read only when it is a regular file that can be opened.
QString fileProblem(const QString& path) {
    const QFileInfo info(path);
    // The order decides the message: a missing path would also fail isFile(). An empty result
    // means the file is usable.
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
    // The null check matters: ASN1_TIME_to_tm takes a null time as the current time and succeeds.
    if (!time || ASN1_TIME_to_tm(time, &broken) != 1)
        return QDateTime();
    // struct tm counts years from 1900 and months from 0: tm_year 130 and tm_mon 0 become January
    // 2030.
    return QDateTime(QDate(broken.tm_year + 1900, broken.tm_mon + 1, broken.tm_mday),
                     QTime(broken.tm_hour, broken.tm_min, broken.tm_sec), QTimeZone::utc());
}

QString dateText(const QDateTime& time) {
    return time.toString(QStringLiteral("dd.MM.yyyy"));
}

// The private key of a PEM file, or null; passphraseWanted tells why not.
EVP_PKEY* readPrivateKey(const QString& path, bool& passphraseWanted) {
    BIO* file = BIO_new_file(QFile::encodeName(path).constData(), "r");
    EVP_PKEY* key = readKeyWithoutPassphrase(file, passphraseWanted);
    BIO_free(file);
    // The caller owns the key and must release it with EVP_PKEY_free.
    return key;
}
} // namespace

// The shared_ptr owns the half-built object from the start, so every early return also frees the
// SSL_CTX through the destructor.
std::shared_ptr<TlsContext> TlsContext::load(const QString& certificateFile, const QString& keyFile,
                                             const QString& clientCaFile, QString& error) {
    for (const QString& path : {certificateFile, keyFile, clientCaFile}) {
        // The client CA file is optional, and forListener insists on the other two before it calls
        // load.
        if (path.isEmpty())
            continue;
        error = fileProblem(path);
        if (!error.isEmpty())
            return nullptr;
    }
    // OpenSSL's error queue belongs to the thread; entries left by earlier work could otherwise
    // turn up in the messages below.
    ERR_clear_error();
    std::shared_ptr<TlsContext> tls(new TlsContext);
    tls->m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX* ctx = tls->m_context;
    // The session id context goes in without its terminating zero: 9 of the array's 10 bytes.
    // OpenSSL needs one to resume sessions once client certificates are demanded.
    if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1 ||
        SSL_CTX_set_session_id_context(ctx, kSessionIdContext, sizeof kSessionIdContext - 1) != 1) {
        error = QStringLiteral("TLS kann nicht eingerichtet werden: ") + takeOpenSslError();
        return nullptr;
    }
    // Without this option the caller's order of preference would pick the TLS 1.2 suite, not the
    // order of kTls12Ciphers.
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE);
    bool passphraseWanted = false;
    SSL_CTX_set_default_passwd_cb(ctx, &refusePassphrase);
    SSL_CTX_set_default_passwd_cb_userdata(ctx, &passphraseWanted);
    const QByteArray certificate = QFile::encodeName(certificateFile);
    if (SSL_CTX_use_certificate_chain_file(ctx, certificate.constData()) != 1) {
        error = QStringLiteral("Das Zertifikat %1 kann nicht geladen werden: %2")
                    .arg(certificateFile, takeOpenSslError());
        return nullptr;
    }
    // The context outlives this call, so it must not keep a pointer to the local flag.
    SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
    // Borrowed from the context: own must not be freed here.
    X509* own = SSL_CTX_get0_certificate(ctx);
    char subject[512] = {};
    X509_NAME_oneline(X509_get_subject_name(own), subject, sizeof subject);
    tls->m_subject = QString::fromUtf8(subject);
    tls->m_expiry = fromAsn1Time(X509_get0_notAfter(own));
    // The comparison gives 0 for a time it cannot read, so such a certificate is refused as well.
    if (X509_cmp_current_time(X509_get0_notAfter(own)) <= 0) {
        error = QStringLiteral("Das TLS-Zertifikat %1 ist am %2 abgelaufen.")
                    .arg(tls->m_subject, dateText(tls->m_expiry));
        return nullptr;
    }
    // The key is read here rather than by the context, so that a key of
    // another certificate is told apart from one that cannot be read.
    EVP_PKEY* key = readPrivateKey(keyFile, passphraseWanted);
    if (!key) {
        error = passphraseWanted ? QStringLiteral("Der Schlüssel %1 ist mit einer Passphrase geschützt; "
                                                  "Bolvander braucht ihn ohne.")
                                       .arg(keyFile)
                                 : QStringLiteral("Der Schlüssel %1 kann nicht geladen werden.").arg(keyFile);
        return nullptr;
    }
    // The first check stops a foreign key before the context sees it.
    const bool fits = X509_check_private_key(own, key) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
                      SSL_CTX_check_private_key(ctx) == 1;
    // The context holds its own reference by now, so ours is released whether the key fits or not.
    EVP_PKEY_free(key);
    ERR_clear_error();
    if (!fits) {
        error =
            QStringLiteral("Der Schlüssel %1 passt nicht zum Zertifikat %2.").arg(keyFile, certificateFile);
        return nullptr;
    }
    if (!clientCaFile.isEmpty()) {
        const QByteArray ca = QFile::encodeName(clientCaFile);
        // The file is read twice: here for the CA names sent to callers as a hint, below for the
        // certificates that callers are verified against.
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca.constData());
        if (SSL_CTX_load_verify_locations(ctx, ca.constData(), nullptr) != 1 || !names) {
            sk_X509_NAME_pop_free(names, X509_NAME_free);
            error = QStringLiteral("Die CA-Datei %1 kann nicht geladen werden: %2")
                        .arg(clientCaFile, takeOpenSslError());
            return nullptr;
        }
        // The context takes over names, so only the failure path above frees them.
        SSL_CTX_set_client_CA_list(ctx, names);
        // SSL_VERIFY_PEER alone would still let in a caller that presents no certificate; the
        // second flag fails that handshake.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        tls->m_requiresClientCertificate = true;
    }
    return tls;
}

std::shared_ptr<TlsContext> TlsContext::forListener(const QString& certificateFile, const QString& keyFile,
                                                    const QString& clientCaFile, QString& failure) {
    failure.clear();
    // This text stands when load is not called; otherwise load replaces it with its own reason.
    QString error = QStringLiteral("TLSZertifikat und TLSSchluessel müssen beide gesetzt sein.");
    std::shared_ptr<TlsContext> tls;
    if (!certificateFile.isEmpty() && !keyFile.isEmpty())
        tls = load(certificateFile, keyFile, clientCaFile, error);
    if (!tls)
        failure = QStringLiteral("Fehler: TLS kann nicht eingerichtet werden, Bolvander nimmt keine "
                                 "Aufrufe an.\n") +
                  error;
    return tls;
}

QStringList TlsContext::startLines(const QDateTime& now) const {
    QStringList lines{QStringLiteral("TLS: Zertifikat ") + m_subject + QStringLiteral(", gültig bis ") +
                      dateText(m_expiry) +
                      (m_requiresClientCertificate
                           ? QStringLiteral(", Aufrufer brauchen ein Zertifikat.")
                           : QStringLiteral(", Aufrufer werden nicht per Zertifikat geprüft."))};
    // With now at 1 March 12:00 UTC the limit is 31 March 12:00: an expiry one second earlier
    // warns, one exactly then does not.
    if (m_expiry < now.addDays(30))
        lines << QStringLiteral("Warnung: Das TLS-Zertifikat ") + m_subject + QStringLiteral(" läuft am ") +
                     dateText(m_expiry) + QStringLiteral(" ab.");
    return lines;
}

TlsContext::~TlsContext() {
    // Each SSL object holds its own reference to the context, so transports still open stay valid.
    SSL_CTX_free(m_context);
}

std::unique_ptr<Transport> TlsContext::newTransport() const {
    return std::make_unique<TlsTransport>(m_context);
}

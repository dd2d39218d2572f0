#pragma once

#include <QSslConfiguration>
#include <QString>

#include <optional>

// The TLS settings of the calls: the workstations' CAs, and the tool's own
// certificate and key for workstations that ask for one. Each file must be a
// readable regular file of PEM text; a key with a passphrase is refused
// without asking, and a key must belong to its certificate. RSA, EC and
// Ed25519 keys load. On failure error says why, in German, before any
// connection is made.
std::optional<QSslConfiguration> tlsConfiguration(const QString& caFile, const QString& certificateFile,
                                                  const QString& keyFile, QString& error);

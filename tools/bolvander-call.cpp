// bolvander-call: sends one of the four calls to one or many workstations
// exactly as the print server's quota filter does, waits for the answers and
// prints them. `bolvander-call --help` and the man page bolvander-call(1) say
// how; the exit status is 0 when every host answered.

#include "core/constants.h"
#include "wire/request.h"
#include "tools/hostcall.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {
constexpr const char* kUsage =
    "Aufruf: bolvander-call [OPTIONEN] HOST[:PORT]... nop\n"
    "        bolvander-call [OPTIONEN] HOST[:PORT]... showDialog TEXT [--confirm]\n"
    "        bolvander-call [OPTIONEN] HOST[:PORT]... quitApplication\n"
    "        bolvander-call [OPTIONEN] HOST[:PORT] askDatas BESCHRIFTUNG=NAME=VORGABE ...\n"
    "Optionen:\n"
    "  --hosts DATEI    weitere Hosts, einer je Zeile (- liest die Standardeingabe)\n"
    "  --parallel N     höchstens N Hosts zugleich (Vorgabe 64)\n"
    "  --timeout S      Sekunden für Verbindung und Antwort, 1 bis 86400 (Vorgabe 120)\n"
    "  --confirm        showDialog fragt nach der Bestätigung von Kosten\n"
    "  --tls-ca DATEI   über TLS, das Zertifikat der Arbeitsstation von diesen CAs (PEM)\n"
    "  --tls-cert DATEI eigenes Zertifikat (PEM), wenn die Arbeitsstation eins verlangt\n"
    "  --tls-key DATEI  der Schlüssel dazu (PEM)\n"
    "  -h, --help       diese Hilfe\n"
    "  --version        die Version\n"
    "Exit-Status: 0 alle Hosts haben geantwortet, 1 mindestens einer nicht, 2 falscher Aufruf.\n"
    "Bei einem einzigen Host: 3 keine Verbindung oder keine Antwort in der Zeit, 4 keine gültige Antwort.\n";

constexpr int kExitUsage = 2;
// With one host the status tells the kind of failure, as it always has.
constexpr int kExitClosedWithoutAnswer = 1;
constexpr int kExitNoConnectionOrTime = 3;
constexpr int kExitInvalidAnswer = 4;

void printError(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

// A line on standard output, written as it came (values may hold any byte).
void printLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usageError() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

struct Target {
    QString host;
    quint16 port = kDefaultPort;
};

// HOST, HOST:PORT; false for a port that is no number from 1 to 65535.
bool parseTarget(const QString& text, Target& target) {
    target = Target{text, kDefaultPort};
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int port = text.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
        target = Target{text.left(colon), static_cast<quint16>(port)};
    }
    return !target.host.isEmpty();
}

// The hosts of a file, one a line; blank lines and lines starting with # are skipped.
bool readHostList(const QString& path, QStringList& hosts) {
    QFile file;
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        printError(QStringLiteral("Fehler: Die Host-Liste %1 kann nicht gelesen werden: %2")
                       .arg(path, file.errorString()));
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            hosts << line;
    }
    return true;
}

// The TLS settings of the calls: the workstations' CAs, and the tool's own
// certificate and key for workstations that ask for one.
std::optional<QSslConfiguration> tlsConfiguration(const QString& ca, const QString& cert, const QString& key,
                                                  QString& error) {
    if (ca.isEmpty() || cert.isEmpty() != key.isEmpty()) {
        error = QStringLiteral("TLS braucht --tls-ca, und --tls-cert nur zusammen mit --tls-key.");
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(ca, QSsl::Pem);
    if (authorities.isEmpty()) {
        error = QStringLiteral("Keine CA-Zertifikate in %1.").arg(ca);
        return std::nullopt;
    }
    configuration.setCaCertificates(authorities);
    if (!cert.isEmpty()) {
        const QList<QSslCertificate> own = QSslCertificate::fromPath(cert, QSsl::Pem);
        QFile keyFile(key);
        if (own.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
            error =
                QStringLiteral("Zertifikat %1 oder Schlüssel %2 kann nicht gelesen werden.").arg(cert, key);
            return std::nullopt;
        }
        const QByteArray pem = keyFile.readAll();
        QSslKey privateKey(pem, QSsl::Ec, QSsl::Pem);
        if (privateKey.isNull())
            privateKey = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
        if (privateKey.isNull()) {
            error = QStringLiteral("Der Schlüssel %1 kann nicht gelesen werden.").arg(key);
            return std::nullopt;
        }
        configuration.setLocalCertificateChain(own);
        configuration.setPrivateKey(privateKey);
    }
    return configuration;
}

bool isMethod(const QString& word) {
    return word == QLatin1String("nop") || word == QLatin1String("showDialog") ||
           word == QLatin1String("askDatas") || word == QLatin1String("quitApplication");
}

// What one host's line says after its name: the answer or why there is none.
QString outcomeText(const HostCall& call, int timeoutSeconds) {
    switch (call.outcome()) {
    case HostCall::Outcome::Answered:
        return call.answer().type + QStringLiteral(": ") + QString::fromUtf8(call.answer().value);
    case HostCall::Outcome::ClosedWithoutAnswer:
        return QStringLiteral("Fehler: Verbindung ohne Antwort beendet (ist dieser Rechner als Druckserver "
                              "eingetragen?)");
    case HostCall::Outcome::NoConnection:
        return QStringLiteral("Fehler: keine Verbindung: ") + call.reason();
    case HostCall::Outcome::NoAnswerInTime:
        return QStringLiteral("Fehler: keine Antwort in %1 s").arg(timeoutSeconds);
    case HostCall::Outcome::InvalidAnswer:
        return QStringLiteral("Fehler: keine gültige Antwort: ") + call.reason();
    }
    return QString();
}

// One host: the answer on standard output, a failure on standard error, and
// an exit status for each kind of failure.
int reportSingle(const HostCall& call, int timeoutSeconds) {
    switch (call.outcome()) {
    case HostCall::Outcome::Answered:
        if (call.answer().type == QLatin1String("struct")) {
            for (const auto& [name, value] : call.answer().members)
                printLine(name + " = " + value);
        } else {
            printLine(call.answer().type.toUtf8() + ": " + call.answer().value);
        }
        return 0;
    case HostCall::Outcome::ClosedWithoutAnswer:
        printError(QStringLiteral("Fehler: Die Arbeitsstation hat die Verbindung ohne Antwort beendet "
                                  "(ist dieser Rechner als Druckserver eingetragen?)."));
        return kExitClosedWithoutAnswer;
    case HostCall::Outcome::NoConnection:
        printError(QStringLiteral("Fehler: Keine Verbindung zu %1:%2: %3")
                       .arg(call.host())
                       .arg(call.port())
                       .arg(call.reason()));
        return kExitNoConnectionOrTime;
    case HostCall::Outcome::NoAnswerInTime:
        printError(
            QStringLiteral("Fehler: Die Arbeitsstation hat in %1 s nicht geantwortet.").arg(timeoutSeconds));
        return kExitNoConnectionOrTime;
    case HostCall::Outcome::InvalidAnswer:
        printError(QStringLiteral("Fehler: ") + call.reason());
        return kExitInvalidAnswer;
    }
    return kExitInvalidAnswer;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    int timeoutSeconds = 120;
    int parallel = 64;
    bool confirm = false;
    QStringList hostTexts;
    QStringList positional;
    QString tlsCa, tlsCert, tlsKey;
    const auto numberOption = [&](qsizetype& i, int low, int high, int& value) {
        if (i + 1 >= args.size())
            return false;
        bool ok = false;
        value = args[++i].toInt(&ok);
        return ok && value >= low && value <= high;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            std::printf("bolvander-call %s\n", kProgramVersion);
            return 0;
        }
        if (arg == QLatin1String("--timeout")) {
            if (!numberOption(i, 1, 86400, timeoutSeconds))
                return usageError();
        } else if (arg == QLatin1String("--parallel")) {
            if (!numberOption(i, 1, 1024, parallel))
                return usageError();
        } else if (arg == QLatin1String("--hosts")) {
            if (i + 1 >= args.size() || !readHostList(args[++i], hostTexts))
                return usageError();
        } else if (arg == QLatin1String("--tls-ca") || arg == QLatin1String("--tls-cert") ||
                   arg == QLatin1String("--tls-key")) {
            if (i + 1 >= args.size())
                return usageError();
            (arg == QLatin1String("--tls-ca")     ? tlsCa
             : arg == QLatin1String("--tls-cert") ? tlsCert
                                                  : tlsKey) = args[++i];
        } else if (arg == QLatin1String("--confirm")) {
            confirm = true;
        } else {
            positional << arg;
        }
    }

    // HOST... METHOD ARGS: the hosts end at the first method name.
    qsizetype methodAt = 0;
    while (methodAt < positional.size() && !isMethod(positional[methodAt]))
        ++methodAt;
    if (methodAt == positional.size())
        return usageError();
    hostTexts = positional.mid(0, methodAt) + hostTexts;
    const QString method = positional[methodAt];
    const QStringList methodArgs = positional.mid(methodAt + 1);
    QList<Target> targets;
    for (const QString& text : std::as_const(hostTexts)) {
        Target target;
        if (!parseTarget(text, target))
            return usageError();
        targets << target;
    }
    if (targets.isEmpty())
        return usageError();

    QByteArray body;
    if (method == QLatin1String("nop") || method == QLatin1String("quitApplication")) {
        if (!methodArgs.isEmpty())
            return usageError();
        body = callBody(method.toUtf8());
    } else if (method == QLatin1String("showDialog")) {
        if (methodArgs.size() != 1)
            return usageError();
        body = showDialogBody(methodArgs[0].toUtf8(), confirm);
    } else {
        // What one user typed is no site-wide answer: one host a run.
        if (targets.size() != 1)
            return usageError();
        QList<AskItem> items;
        for (const QString& item : methodArgs) {
            const QStringList parts = item.split(QLatin1Char('='));
            if (parts.size() != 3 || parts[1].isEmpty())
                return usageError();
            items.append({parts[0].toUtf8(), parts[1].toUtf8(), parts[2].toUtf8()});
        }
        body = askDatasBody(items);
    }

    std::optional<QSslConfiguration> tls;
    if (!tlsCa.isEmpty() || !tlsCert.isEmpty() || !tlsKey.isEmpty()) {
        QString error;
        tls = tlsConfiguration(tlsCa, tlsCert, tlsKey, error);
        if (!tls) {
            printError(QStringLiteral("Fehler: ") + error);
            return usageError();
        }
    }

    // Hosts are called side by side, at most `parallel` at a time; each line
    // is printed once the lines before it are, so the output keeps the
    // hosts' order.
    const int timeoutMs = timeoutSeconds * 1000;
    std::vector<std::unique_ptr<HostCall>> calls;
    for (const Target& target : std::as_const(targets))
        calls.push_back(std::make_unique<HostCall>(target.host, target.port, body, timeoutMs, tls));
    std::vector<bool> finished(calls.size(), false);
    size_t started = 0;
    size_t printed = 0;
    int running = 0;
    bool allAnswered = true;
    const bool several = calls.size() > 1;
    std::function<void()> startMore = [&] {
        while (running < parallel && started < calls.size()) {
            HostCall* call = calls[started].get();
            const size_t index = started++;
            ++running;
            QObject::connect(call, &HostCall::finished, call, [&, index] {
                --running;
                finished[index] = true;
                while (printed < calls.size() && finished[printed]) {
                    const HostCall& done = *calls[printed++];
                    allAnswered = allAnswered && done.outcome() == HostCall::Outcome::Answered;
                    if (several)
                        printLine((done.host() + QLatin1Char(':') + QString::number(done.port()) +
                                   QLatin1Char('\t') + outcomeText(done, timeoutSeconds) + QLatin1Char('\t') +
                                   QString::number(done.elapsedMs()) + QStringLiteral(" ms"))
                                      .toUtf8());
                }
                if (printed == calls.size())
                    QCoreApplication::exit(0);
                else
                    startMore();
            });
            call->start();
        }
    };
    startMore();
    app.exec();
    if (!several)
        return reportSingle(*calls.front(), timeoutSeconds);
    return allAnswered ? 0 : 1;
}

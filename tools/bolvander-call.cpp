// bolvander-call: sends one of the four calls to one or many workstations
// exactly as the print server's quota filter does, waits for the answers and
// prints them. `bolvander-call --help` and the man page bolvander-call(1) say
// how; the exit status is 0 when every host answered.

#include "core/constants.h"
#include "tools/callqueue.h"
#include "tools/hostcall.h"
#include "tools/jsonline.h"
#include "tools/tlsfiles.h"
#include "tools/visibletext.h"
#include "wire/descriptorlimit.h"
#include "wire/request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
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
    "HOST: Name, IPv4- oder IPv6-Adresse; mit Port eine IPv6-Adresse in Klammern: [::1]:7654\n"
    "Optionen:\n"
    "  --hosts DATEI    weitere Hosts, einer je Zeile (- liest die Standardeingabe)\n"
    "  --parallel N     höchstens N Hosts zugleich (Vorgabe 64)\n"
    "  --timeout S      Sekunden für Verbindung und Antwort, 1 bis 86400 (Vorgabe 120)\n"
    "  --confirm        showDialog fragt nach der Bestätigung von Kosten\n"
    "  --json           je Host eine Zeile JSON: host, result, answer, milliseconds, error\n"
    "  --tls-ca DATEI   über TLS, das Zertifikat der Arbeitsstation von diesen CAs (PEM)\n"
    "  --tls-cert DATEI eigenes Zertifikat (PEM), wenn die Arbeitsstation eins verlangt\n"
    "  --tls-key DATEI  der Schlüssel dazu (PEM: RSA, EC oder Ed25519, ohne Passphrase)\n"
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

// A line on standard output; what came from a host is in it as visibleText
// made it.
void printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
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

// HOST, HOST:PORT, [IPV6]:PORT, [IPV6] or a bare IPv6 address; false for a
// port that is no number from 1 to 65535 or brackets around no IPv6 address.
bool parseTarget(const QString& text, Target& target) {
    target = Target{text, kDefaultPort};
    std::optional<QString> portText;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        target.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return false;
        if (!rest.isEmpty())
            portText = rest.mid(1);
        if (QHostAddress(target.host).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else if (text.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        target.host = text.left(colon);
        portText = text.mid(colon + 1);
    } else if (text.contains(QLatin1Char(':')) &&
               QHostAddress(text).protocol() != QAbstractSocket::IPv6Protocol) {
        return false; // more than one colon: only a bare IPv6 address
    }
    if (portText) {
        bool ok = false;
        const int port = portText->toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return false;
        target.port = static_cast<quint16>(port);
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

bool isMethod(const QString& word) {
    return word == QLatin1String("nop") || word == QLatin1String("showDialog") ||
           word == QLatin1String("askDatas") || word == QLatin1String("quitApplication");
}

// The host and port of a call as printed: a name from a host list is shown
// like the host's own bytes.
QString shownHost(const HostCall& call) {
    return visibleText(hostAndPort(call.host(), call.port()));
}

// Why a host gave no answer, in German; empty when it answered. The reasons,
// which may quote the host, are shown with visibleText.
QString failureText(const HostCall& call, int timeoutSeconds) {
    switch (call.outcome()) {
    case HostCall::Outcome::Answered:
        return QString();
    case HostCall::Outcome::ClosedWithoutAnswer:
        return QStringLiteral(
            "Verbindung ohne Antwort beendet (ist dieser Rechner als Druckserver eingetragen?)");
    case HostCall::Outcome::NoConnection:
        return QStringLiteral("keine Verbindung: ") + visibleText(call.reason());
    case HostCall::Outcome::NoAnswerInTime:
        return QStringLiteral("keine Antwort in %1 s").arg(timeoutSeconds);
    case HostCall::Outcome::InvalidAnswer:
        return QStringLiteral("keine gültige Antwort: ") + visibleText(call.reason());
    }
    return QString();
}

// What one host's line says after its name: the answer or why there is none.
QString outcomeText(const HostCall& call, int timeoutSeconds) {
    if (call.outcome() == HostCall::Outcome::Answered)
        return visibleText(call.answer().type) + QStringLiteral(": ") + visibleText(call.answer().value);
    return QStringLiteral("Fehler: ") + failureText(call, timeoutSeconds);
}

// One host's line of JSON.
QString jsonOutcome(const HostCall& call, int timeoutSeconds) {
    static constexpr const char* kResults[] = {"answered", "closed_without_answer", "no_connection",
                                               "no_answer_in_time", "invalid_answer"};
    const HostCall::Outcome outcome = call.outcome();
    HostResult result{hostAndPort(call.host(), call.port()), QString::fromLatin1(kResults[int(outcome)]),
                      std::nullopt, call.elapsedMs(), failureText(call, timeoutSeconds)};
    if (outcome == HostCall::Outcome::Answered)
        result.answer = call.answer();
    return jsonLine(result);
}

// One host's exit status: 0 when it answered, else the kind of failure.
int singleStatus(HostCall::Outcome outcome) {
    switch (outcome) {
    case HostCall::Outcome::Answered:
        return 0;
    case HostCall::Outcome::ClosedWithoutAnswer:
        return kExitClosedWithoutAnswer;
    case HostCall::Outcome::NoConnection:
    case HostCall::Outcome::NoAnswerInTime:
        return kExitNoConnectionOrTime;
    case HostCall::Outcome::InvalidAnswer:
        return kExitInvalidAnswer;
    }
    return kExitInvalidAnswer;
}

// One host: the answer on standard output, a failure on standard error, and
// an exit status for each kind of failure. What came from the host is shown
// with visibleText.
int reportSingle(const HostCall& call, int timeoutSeconds) {
    switch (call.outcome()) {
    case HostCall::Outcome::Answered:
        if (call.answer().type == QLatin1String("struct")) {
            for (const auto& [name, value] : call.answer().members)
                printLine(visibleText(name) + QStringLiteral(" = ") + visibleText(value));
        } else {
            printLine(visibleText(call.answer().type) + QStringLiteral(": ") +
                      visibleText(call.answer().value));
        }
        break;
    case HostCall::Outcome::ClosedWithoutAnswer:
        printError(QStringLiteral("Fehler: Die Arbeitsstation hat die Verbindung ohne Antwort beendet "
                                  "(ist dieser Rechner als Druckserver eingetragen?)."));
        break;
    case HostCall::Outcome::NoConnection:
        printError(QStringLiteral("Fehler: Keine Verbindung zu %1: %2")
                       .arg(shownHost(call), visibleText(call.reason())));
        break;
    case HostCall::Outcome::NoAnswerInTime:
        printError(
            QStringLiteral("Fehler: Die Arbeitsstation hat in %1 s nicht geantwortet.").arg(timeoutSeconds));
        break;
    case HostCall::Outcome::InvalidAnswer:
        printError(QStringLiteral("Fehler: ") + visibleText(call.reason()));
        break;
    }
    return singleStatus(call.outcome());
}

// What the command line asks for.
struct Options {
    int timeoutSeconds = 120;
    int parallel = 64;
    bool confirm = false;
    bool json = false;
    QList<Target> targets;
    QString method;
    QStringList methodArgs;
    QString tlsCa, tlsCert, tlsKey;
};

// Reads the command line into options. A result means the run ends at once
// with that status (help, version, a wrong call).
std::optional<int> parseArguments(const QStringList& args, Options& options) {
    QStringList hostTexts;
    QStringList positional;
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
            if (!numberOption(i, 1, 86400, options.timeoutSeconds))
                return usageError();
        } else if (arg == QLatin1String("--parallel")) {
            if (!numberOption(i, 1, 1024, options.parallel))
                return usageError();
        } else if (arg == QLatin1String("--hosts")) {
            if (i + 1 >= args.size() || !readHostList(args[++i], hostTexts))
                return usageError();
        } else if (arg == QLatin1String("--tls-ca") || arg == QLatin1String("--tls-cert") ||
                   arg == QLatin1String("--tls-key")) {
            if (i + 1 >= args.size())
                return usageError();
            (arg == QLatin1String("--tls-ca")     ? options.tlsCa
             : arg == QLatin1String("--tls-cert") ? options.tlsCert
                                                  : options.tlsKey) = args[++i];
        } else if (arg == QLatin1String("--confirm")) {
            options.confirm = true;
        } else if (arg == QLatin1String("--json")) {
            options.json = true;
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
    options.method = positional[methodAt];
    options.methodArgs = positional.mid(methodAt + 1);
    for (const QString& text : std::as_const(hostTexts)) {
        Target target;
        if (!parseTarget(text, target))
            return usageError();
        options.targets << target;
    }
    if (options.targets.isEmpty())
        return usageError();
    return std::nullopt;
}

// The request body of the method, or nothing when its arguments do not fit.
std::optional<QByteArray> requestBody(const Options& options) {
    const QString& method = options.method;
    if (method == QLatin1String("nop") || method == QLatin1String("quitApplication")) {
        if (!options.methodArgs.isEmpty())
            return std::nullopt;
        return callBody(method.toUtf8());
    }
    if (method == QLatin1String("showDialog")) {
        if (options.methodArgs.size() != 1)
            return std::nullopt;
        return showDialogBody(options.methodArgs[0].toUtf8(), options.confirm);
    }
    // What one user typed is no site-wide answer: one host a run.
    if (options.targets.size() != 1)
        return std::nullopt;
    QList<AskItem> items;
    for (const QString& item : options.methodArgs) {
        const QStringList parts = item.split(QLatin1Char('='));
        if (parts.size() != 3 || parts[1].isEmpty())
            return std::nullopt;
        items.append({parts[0].toUtf8(), parts[1].toUtf8(), parts[2].toUtf8()});
    }
    return askDatasBody(items);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (const std::optional<int> status = parseArguments(app.arguments().mid(1), options))
        return *status;
    const std::optional<QByteArray> body = requestBody(options);
    if (!body)
        return usageError();
    std::optional<QSslConfiguration> tls;
    if (!options.tlsCa.isEmpty() || !options.tlsCert.isEmpty() || !options.tlsKey.isEmpty()) {
        QString error;
        tls = tlsConfiguration(options.tlsCa, options.tlsCert, options.tlsKey, error);
        if (!tls) {
            printError(QStringLiteral("Fehler: ") + error);
            return usageError();
        }
    }

    std::vector<std::unique_ptr<HostCall>> calls;
    for (const Target& target : std::as_const(options.targets))
        calls.push_back(
            std::make_unique<HostCall>(target.host, target.port, *body, options.timeoutSeconds * 1000, tls));
    const bool several = calls.size() > 1;
    runCalls(calls, parallelWithinDescriptorLimit(options.parallel), [&](const HostCall& done) {
        if (options.json)
            printLine(jsonOutcome(done, options.timeoutSeconds));
        else if (several)
            printLine(shownHost(done) + QLatin1Char('\t') + outcomeText(done, options.timeoutSeconds) +
                      QLatin1Char('\t') + QString::number(done.elapsedMs()) + QStringLiteral(" ms"));
    });

    if (calls.size() == 1 && !options.json)
        return reportSingle(*calls.front(), options.timeoutSeconds);
    if (calls.size() == 1)
        return singleStatus(calls.front()->outcome());
    const bool allAnswered = std::all_of(calls.begin(), calls.end(), [](const auto& call) {
        return call->outcome() == HostCall::Outcome::Answered;
    });
    return allAnswered ? 0 : 1;
}

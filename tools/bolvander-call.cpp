// bolvander-call: sends one of the four calls to a workstation exactly as the
// print server's quota filter does, waits for the answer and prints it.
//
//   bolvander-call HOST[:PORT] nop
//   bolvander-call HOST[:PORT] showDialog TEXT [--confirm]
//   bolvander-call HOST[:PORT] askDatas LABEL=NAME=DEFAULT ...
//   bolvander-call HOST[:PORT] quitApplication
//
// Exit status: 0 answered; 1 the workstation closed the connection without an
// answer (this host is not its print server?); 2 wrong arguments; 3 no
// connection or no answer in time; 4 the answer is no XML-RPC response.

#include "core/constants.h"
#include "rpc/client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTcpSocket>

#include <cstdio>

namespace {
// The most an answer may hold; Bolvander's largest answers are far smaller.
constexpr qsizetype kMaxAnswerBytes = 4 * 1024 * 1024;

// A message to the administrator on standard error.
void Error(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

// An answer line on standard output, written as it came (values may hold any byte).
void Print(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

int Usage() {
    std::fprintf(stderr, "%s",
                 "Aufruf: bolvander-call HOST[:PORT] nop\n"
                 "        bolvander-call HOST[:PORT] showDialog TEXT [--confirm]\n"
                 "        bolvander-call HOST[:PORT] askDatas BESCHRIFTUNG=NAME=VORGABE ...\n"
                 "        bolvander-call HOST[:PORT] quitApplication\n"
                 "Optionen: --timeout SEKUNDEN (Vorgabe 120)\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int timeoutSeconds = 120;
    bool confirm = false;
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == QLatin1String("--timeout") && i + 1 < args.size()) {
            bool ok = false;
            timeoutSeconds = args[i + 1].toInt(&ok);
            if (!ok || timeoutSeconds <= 0)
                return Usage();
            args.remove(i, 2);
        } else if (args[i] == QLatin1String("--confirm")) {
            confirm = true;
            args.remove(i);
        } else {
            ++i;
        }
    }
    if (args.size() < 2)
        return Usage();

    QString host = args[0];
    quint16 port = kDefaultPort;
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int p = host.mid(colon + 1).toInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return Usage();
        port = static_cast<quint16>(p);
        host.truncate(colon);
    }

    const QString method = args[1];
    QByteArray body;
    if (method == QLatin1String("nop") || method == QLatin1String("quitApplication")) {
        if (args.size() != 2)
            return Usage();
        body = callBody(method.toUtf8());
    } else if (method == QLatin1String("showDialog")) {
        if (args.size() != 3)
            return Usage();
        body = showDialogBody(args[2].toUtf8(), confirm);
    } else if (method == QLatin1String("askDatas")) {
        QList<AskItem> items;
        for (qsizetype i = 2; i < args.size(); ++i) {
            const QStringList parts = args[i].split(QLatin1Char('='));
            if (parts.size() != 3 || parts[1].isEmpty())
                return Usage();
            items.append({parts[0].toUtf8(), parts[1].toUtf8(), parts[2].toUtf8()});
        }
        body = askDatasBody(items);
    } else {
        return Usage();
    }

    QTcpSocket socket;
    const int timeoutMs = timeoutSeconds * 1000;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(timeoutMs)) {
        Error(QStringLiteral("Fehler: Keine Verbindung zu %1:%2: %3")
                  .arg(host)
                  .arg(port)
                  .arg(socket.errorString()));
        return 3;
    }
    const QByteArray hostHeader = (host + QLatin1Char(':') + QString::number(port)).toUtf8();
    socket.write(makeRequestHeader(hostHeader, body.size()) + body);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    bool closed = false;
    while (clock.elapsed() < timeoutMs) {
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(int(timeoutMs - clock.elapsed()))) {
            reply += socket.read(kMaxAnswerBytes + 1 - reply.size());
            if (reply.size() > kMaxAnswerBytes) {
                Error(QStringLiteral("Fehler: Die Antwort ist länger als %1 Bytes.").arg(kMaxAnswerBytes));
                return 4;
            }
            continue;
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            reply += socket.readAll();
            closed = true;
            break;
        }
    }
    if (!closed) {
        Error(
            QStringLiteral("Fehler: Die Arbeitsstation hat in %1 s nicht geantwortet.").arg(timeoutSeconds));
        return 3;
    }
    if (reply.isEmpty()) {
        Error(QStringLiteral("Fehler: Die Arbeitsstation hat die Verbindung ohne Antwort beendet "
                             "(ist dieser Rechner als Druckserver eingetragen?)."));
        return 1;
    }
    const CallAnswer answer = parseAnswer(reply);
    if (!answer.ok) {
        Error(QStringLiteral("Fehler: ") + answer.error);
        return 4;
    }
    if (answer.type == QLatin1String("struct")) {
        for (const auto& [name, value] : answer.members)
            Print(name + " = " + value);
    } else {
        Print(answer.type.toUtf8() + ": " + answer.value);
    }
    return 0;
}

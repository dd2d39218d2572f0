#include "core/log.h"

#include "core/settings.h"

#include <QFile>

namespace {
std::function<void(const QByteArray&)> g_memoSink;
std::function<void(const QString&)> g_failureHandler;
std::function<QDateTime()> g_clock;
bool g_failureReported = false;
} // namespace

void SetMemoSink(std::function<void(const QByteArray&)> sink) {
    g_memoSink = std::move(sink);
}
void SetLogFailureHandler(std::function<void(const QString&)> handler) {
    g_failureHandler = std::move(handler);
}
void SetLogClock(std::function<QDateTime()> clock) {
    g_clock = std::move(clock);
}

void MemoAppend(const QByteArray& text) {
    if (g_memoSink)
        g_memoSink(text);
}

void DebugLine(const QByteArray& text) {
    if (Debug)
        MemoAppend(text);
}

void LogMessage(const QByteArray& text) {
    if (Debug)
        MemoAppend(text);
    if (!logDateiPfad.isEmpty())
        AppendLogLine(text);
}

QByteArray FormatTimeStamp(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    QByteArray stamp = QByteArray::number(d.day()) + '-' + QByteArray::number(d.month()) + '-' +
                       QByteArray::number(d.year() % 100).rightJustified(2, '0');
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0)
        stamp += ' ' + t.toString(QStringLiteral("hh:mm:ss")).toLatin1();
    return stamp;
}

void AppendLogLine(const QByteArray& text) {
    if (logDateiPfad.isEmpty())
        return;
    const QDateTime now = g_clock ? g_clock() : QDateTime::currentDateTime();
    QByteArray line = FormatTimeStamp(now) + ' ' + text + '\n';

    QFile file(logDateiPfad);
    bool ok = file.open(QIODevice::ReadWrite | QIODevice::Append);
    if (ok && file.size() > 0) {
        // A last line without its line feed gets one before the new line.
        char last = 0;
        ok = file.seek(file.size() - 1) && file.getChar(&last);
        if (ok && last != '\n')
            line.prepend('\n');
        ok = ok && file.seek(file.size());
    }
    ok = ok && file.write(line) == line.size() && file.flush();
    if (ok) {
        g_failureReported = false;
        return;
    }
    if (g_failureReported)
        return;
    g_failureReported = true;
    const QString message = QStringLiteral("Fehler: Die Log-Datei \n") + logDateiPfad + QStringLiteral("\n") +
                            QStringLiteral("kann nicht geschrieben werden!") + QStringLiteral("\n") +
                            file.errorString();
    if (g_failureHandler)
        g_failureHandler(message);
}

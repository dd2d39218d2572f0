#include "core/log.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::function<void(const QByteArray&)> g_memoSink;
std::function<void(const QString&)> g_failureHandler;
std::function<QDateTime()> g_clock;
LogOptions g_options;
bool g_failureReported = false;
QString g_failedPath; // the path whose failure was reported
} // namespace

void setTraceSink(std::function<void(const QByteArray&)> sink) {
    g_memoSink = std::move(sink);
}
void setLogFailureHandler(std::function<void(const QString&)> handler) {
    g_failureHandler = std::move(handler);
}
void setLogClock(std::function<QDateTime()> clock) {
    g_clock = std::move(clock);
}

void setLogOptions(const LogOptions& options) {
    g_options = options;
}

bool isLoggingEnabled() {
    return g_options.traceEnabled || !g_options.filePath.isEmpty();
}

void appendToTraceView(const QByteArray& text) {
    if (g_memoSink)
        g_memoSink(text);
}

void traceLine(const QByteArray& text) {
    if (g_options.traceEnabled)
        appendToTraceView(text);
}

void logMessage(const QByteArray& text) {
    if (g_options.traceEnabled)
        appendToTraceView(text);
    if (!g_options.filePath.isEmpty())
        appendToLogFile(text);
}

QByteArray formatTimeStamp(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    QByteArray stamp = QByteArray::number(d.day()) + '-' + QByteArray::number(d.month()) + '-' +
                       QByteArray::number(d.year() % 100).rightJustified(2, '0');
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0)
        stamp += ' ' + t.toString(QStringLiteral("hh:mm:ss")).toLatin1();
    return stamp;
}

QString systemErrorText(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("Datei oder Verzeichnis nicht gefunden");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung");
    case EISDIR:
        return QStringLiteral("Ist ein Verzeichnis");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Kein Speicherplatz mehr auf dem Gerät");
    case EROFS:
        return QStringLiteral("Das Dateisystem ist nur lesbar");
    case kNotRegularFile:
        return QStringLiteral("Keine reguläre Datei");
    default:
        return QStringLiteral("Systemfehler ") + QString::number(error);
    }
}

namespace {

// The open log file. It stays open between lines; every second at most, the
// path is checked to still name it, so a file renamed or removed by an outside
// tool (logrotate) is followed by a new one at the configured path.
struct OpenLog {
    int fd = -1;
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    bool endsWithLineFeed = true;
    qint64 checkedAt = 0; // monotonic milliseconds
};
OpenLog g_log;

qint64 monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void closeLog() {
    if (g_log.fd >= 0)
        ::close(g_log.fd);
    g_log.fd = -1;
}

// Notes the open file's size and whether its last line has its line feed.
void takeSize(qint64 size) {
    g_log.size = size;
    char last = '\n';
    g_log.endsWithLineFeed = size == 0 || ::pread(g_log.fd, &last, 1, size - 1) != 1 || last == '\n';
}

// Opens the log at its path, creating it when missing. Only a regular file is
// written: a FIFO, a device or a directory never blocks the program and is
// refused. Returns 0 or the reason as an error number.
int openLogFile(const QString& path) {
    closeLog();
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kNotRegularFile;
    }
    g_log.fd = fd;
    g_log.path = path;
    g_log.device = info.st_dev;
    g_log.inode = info.st_ino;
    g_log.checkedAt = monotonicMs();
    takeSize(info.st_size);
    return 0;
}

// Makes sure the open file is the one the path names now. Returns 0 or the
// reason the log cannot be opened.
int ensureLogOpen(const QString& path) {
    if (g_log.fd >= 0 && g_log.path == path) {
        const qint64 now = monotonicMs();
        if (now - g_log.checkedAt < 1000)
            return 0;
        g_log.checkedAt = now;
        struct stat named {};
        struct stat open {};
        if (::stat(QFile::encodeName(path).constData(), &named) == 0 && named.st_dev == g_log.device &&
            named.st_ino == g_log.inode && ::fstat(g_log.fd, &open) == 0) {
            if (open.st_size != g_log.size) // another writer, or truncated by a tool
                takeSize(open.st_size);
            return 0;
        }
    }
    return openLogFile(path);
}

// Moves a full log aside to path + ".1", replacing an older one, and begins a
// new file at the path.
int rotateLog(const QString& path) {
    closeLog();
    if (::rename(QFile::encodeName(path).constData(),
                 QFile::encodeName(path + QStringLiteral(".1")).constData()) != 0)
        return errno;
    return openLogFile(path);
}

// Writes all of the line with as few calls as the system allows (one, as a rule).
int writeAll(int fd, const QByteArray& line) {
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

// The time stamp of a line written now. The text changes once a second, so
// it is made once a second.
QByteArray currentTimeStamp() {
    if (g_clock)
        return formatTimeStamp(g_clock());
    static time_t madeFor = -1;
    static QByteArray stamp;
    const time_t now = std::time(nullptr);
    if (now != madeFor) {
        stamp = formatTimeStamp(QDateTime::fromSecsSinceEpoch(now));
        madeFor = now;
    }
    return stamp;
}

void reportFailure(int error) {
    if (g_failureReported && g_failedPath == g_options.filePath)
        return;
    g_failureReported = true;
    g_failedPath = g_options.filePath;
    const QString message = QStringLiteral("Fehler: Die Log-Datei \n") + g_options.filePath +
                            QStringLiteral("\n") + QStringLiteral("kann nicht geschrieben werden!") +
                            QStringLiteral("\n") + systemErrorText(error);
    if (g_failureHandler)
        g_failureHandler(message);
}

} // namespace

void appendToLogFile(const QByteArray& text) {
    if (g_options.filePath.isEmpty())
        return;
    QByteArray line = currentTimeStamp();
    line.reserve(line.size() + text.size() + 3);
    line += ' ';
    line += text;
    line += '\n';

    const qint64 maxBytes = qint64(g_options.maxMB) * 1024 * 1024;
    int error = ensureLogOpen(g_options.filePath);
    if (error == 0) {
        // A last line without its line feed gets one before the new line.
        if (!g_log.endsWithLineFeed)
            line.prepend('\n');
        if (maxBytes > 0) {
            // A line that alone passes the limit keeps its beginning, so the
            // log never takes more than twice the limit.
            if (line.size() > maxBytes) {
                line.truncate(maxBytes - 1);
                line.append('\n');
            }
            if (g_log.size > 0 && g_log.size + line.size() > maxBytes) {
                error = rotateLog(g_options.filePath);
                if (error == 0 && line.startsWith('\n'))
                    line.remove(0, 1);
            }
        }
    }
    if (error == 0)
        error = writeAll(g_log.fd, line);
    if (error == 0) {
        g_log.size += line.size();
        g_log.endsWithLineFeed = true;
        g_failureReported = false;
        return;
    }
    closeLog(); // the next line tries the path afresh
    reportFailure(error);
}

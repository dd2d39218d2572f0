#include "core/logger.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Logger::Logger(const LogOptions& options) : m_options(options) {}

Logger::~Logger() {
    closeFile();
}

void Logger::setOptions(const LogOptions& options) {
    m_options = options;
}

void Logger::appendToTraceView(const QByteArray& text) {
    if (m_traceSink)
        m_traceSink(text);
}

void Logger::trace(const QByteArray& text) {
    if (m_options.traceEnabled)
        appendToTraceView(text);
}

void Logger::log(const QByteArray& text) {
    if (m_options.traceEnabled)
        appendToTraceView(text);
    if (!m_options.filePath.isEmpty())
        appendToFile(text);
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
qint64 monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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
} // namespace

void Logger::closeFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Notes the open file's size and whether its last line has its line feed.
void Logger::noteSize(qint64 size) {
    m_size = size;
    char last = '\n';
    m_endsWithLineFeed = size == 0 || ::pread(m_fd, &last, 1, size - 1) != 1 || last == '\n';
}

// Opens the log at its path, creating it when missing. Only a regular file is
// written: a FIFO, a device or a directory never blocks the program and is
// refused. Returns 0 or the reason as an error number.
int Logger::openFile(const QString& path) {
    closeFile();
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
    m_fd = fd;
    m_openPath = path;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_checkedAtMs = monotonicMs();
    noteSize(info.st_size);
    return 0;
}

// Makes sure the open file is the one the path names now. Returns 0 or the
// reason the log cannot be opened.
int Logger::ensureFileOpen(const QString& path) {
    if (m_fd >= 0 && m_openPath == path) {
        const qint64 now = monotonicMs();
        if (now - m_checkedAtMs < 1000)
            return 0;
        m_checkedAtMs = now;
        struct stat named {};
        struct stat open {};
        if (::stat(QFile::encodeName(path).constData(), &named) == 0 && named.st_dev == m_device &&
            named.st_ino == m_inode && ::fstat(m_fd, &open) == 0) {
            if (open.st_size != m_size) // another writer, or truncated by a tool
                noteSize(open.st_size);
            return 0;
        }
    }
    return openFile(path);
}

// Moves a full log aside to path + ".1", replacing an older one, and begins a
// new file at the path.
int Logger::rotateFile(const QString& path) {
    closeFile();
    if (::rename(QFile::encodeName(path).constData(),
                 QFile::encodeName(path + QStringLiteral(".1")).constData()) != 0)
        return errno;
    return openFile(path);
}

QByteArray Logger::currentTimeStamp() {
    if (m_clock)
        return formatTimeStamp(m_clock());
    const time_t now = std::time(nullptr);
    if (now != m_stampSecond) {
        m_stamp = formatTimeStamp(QDateTime::fromSecsSinceEpoch(now));
        m_stampSecond = now;
    }
    return m_stamp;
}

void Logger::reportFailure(int error) {
    if (m_failureReported && m_failedPath == m_options.filePath)
        return;
    m_failureReported = true;
    m_failedPath = m_options.filePath;
    const QString message = QStringLiteral("Fehler: Die Log-Datei \n") + m_options.filePath +
                            QStringLiteral("\n") + QStringLiteral("kann nicht geschrieben werden!") +
                            QStringLiteral("\n") + systemErrorText(error);
    if (m_failureHandler)
        m_failureHandler(message);
}

void Logger::appendToFile(const QByteArray& text) {
    if (m_options.filePath.isEmpty())
        return;
    QByteArray line = currentTimeStamp();
    line.reserve(line.size() + text.size() + 3);
    line += ' ';
    line += text;
    line += '\n';

    const qint64 maxBytes = qint64(m_options.maxMB) * 1024 * 1024;
    int error = ensureFileOpen(m_options.filePath);
    if (error == 0) {
        // A last line without its line feed gets one before the new line.
        if (!m_endsWithLineFeed)
            line.prepend('\n');
        if (maxBytes > 0) {
            // A line that alone passes the limit keeps its beginning, so the
            // log never takes more than twice the limit.
            if (line.size() > maxBytes) {
                line.truncate(maxBytes - 1);
                line.append('\n');
            }
            if (m_size > 0 && m_size + line.size() > maxBytes) {
                error = rotateFile(m_options.filePath);
                if (error == 0 && line.startsWith('\n'))
                    line.remove(0, 1);
            }
        }
    }
    if (error == 0)
        error = writeAll(m_fd, line);
    if (error == 0) {
        m_size += line.size();
        m_endsWithLineFeed = true;
        m_failureReported = false;
        return;
    }
    closeFile(); // the next line tries the path afresh
    reportFailure(error);
}

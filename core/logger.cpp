#include "core/logger.h"

#include "core/files.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Logger::Logger(const LogOptions& options) : m_options(options) {}

Logger::~Logger() {
    QObject::disconnect(m_idleConnection);
    writeQueuedLines();
    closeFile();
}

void Logger::setOptions(const LogOptions& options) {
    writeQueuedLines(); // what was logged goes where it was meant to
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

void Logger::trace(const char* text) {
    if (m_options.traceEnabled)
        appendToTraceView(QByteArray(text));
}

void Logger::log(const QByteArray& text) {
    if (m_options.traceEnabled)
        appendToTraceView(text);
    if (!m_options.filePath.isEmpty())
        queueLine(text);
}

void Logger::log(const char* text) {
    if (m_options.traceEnabled)
        appendToTraceView(QByteArray(text));
    if (!m_options.filePath.isEmpty())
        queueLine(text);
}

void Logger::log(const QString& text) {
    if (isEnabled())
        log(text.toUtf8());
}

void Logger::beginLine() {
    if (m_queued.capacity() == 0)
        m_queued.reserve(4096);
    m_lineStart = m_queued.size();
    if (!m_options.filePath.isEmpty())
        appendStampToQueue();
    m_textStart = m_queued.size();
}

// The queue keeps its room between writes: a copy into it, without the
// general insert's checks, is all a part of a line costs.
void Logger::appendToQueue(QByteArrayView bytes) {
    const qsizetype size = m_queued.size();
    m_queued.resize(size + bytes.size());
    std::memcpy(m_queued.data() + size, bytes.data(), size_t(bytes.size()));
}

// The time stamp and the space after it, which begin a line of the file.
void Logger::appendStampToQueue() {
    const QByteArray& stamp = currentTimeStamp();
    const qsizetype size = m_queued.size();
    m_queued.resize(size + stamp.size() + 1);
    char* at = m_queued.data() + size;
    std::memcpy(at, stamp.constData(), size_t(stamp.size()));
    at[stamp.size()] = ' ';
}

void Logger::appendPart(QStringView part) {
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    const qsizetype size = m_queued.size();
    m_queued.resize(size + toUtf8.requiredSpace(part.size()));
    const char* end = toUtf8.appendToBuffer(m_queued.data() + size, part);
    m_queued.truncate(end - m_queued.constData());
}

void Logger::endLine() {
    const QByteArray traceText =
        m_options.traceEnabled ? m_queued.sliced(m_textStart) : QByteArray(); // a copy: debug only
    if (m_options.filePath.isEmpty()) {
        m_queued.truncate(m_lineStart);
    } else {
        appendToQueue("\n");
        m_queuedLineEnds.push_back(m_queued.size());
    }
    if (m_options.traceEnabled)
        appendToTraceView(traceText);
    if (!m_options.filePath.isEmpty() && (!m_holdingLines || m_queued.size() > kHeldLinesBytes))
        writeQueuedLines();
}

void Logger::holdLinesUntilIdle() {
    if (m_holdingLines)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    m_holdingLines = true;
    m_idleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                                        [this] { writeQueuedLines(); });
}

void Logger::flushLines() {
    writeQueuedLines();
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

namespace {
qint64 monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes all of the line with as few calls as the system allows (one, as a rule).
int writeAll(int fd, QByteArrayView line) {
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
    int error = 0;
    struct stat info {};
    const int fd = openRegularFile(path, O_RDWR | O_APPEND | O_CREAT, error, &info);
    if (fd < 0)
        return error;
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

const QByteArray& Logger::currentTimeStamp() {
    if (m_clock) {
        m_stamp = formatTimeStamp(m_clock());
        m_stampSecond = -1;
        return m_stamp;
    }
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

void Logger::appendLineToFile(QByteArrayView text) {
    if (m_options.filePath.isEmpty())
        return;
    queueLine(text);
    writeQueuedLines();
}

void Logger::queueLine(QByteArrayView text) {
    if (m_queued.capacity() == 0)
        m_queued.reserve(4096);
    appendStampToQueue();
    appendToQueue(text);
    appendToQueue("\n");
    m_queuedLineEnds.push_back(m_queued.size());
    if (!m_holdingLines || m_queued.size() > kHeldLinesBytes)
        writeQueuedLines();
}

void Logger::writeQueuedLines() {
    if (m_queuedLineEnds.empty())
        return;
    const qint64 maxBytes = qint64(m_options.maxMB) * 1024 * 1024;
    int error = ensureFileOpen(m_options.filePath);
    if (error == 0) {
        if (maxBytes > 0 && m_size + m_queued.size() + 1 > maxBytes) {
            // The limit is near: line by line, so that the file is moved
            // aside before the line that would pass it.
            qsizetype begin = 0;
            for (const qsizetype end : m_queuedLineEnds) {
                if (error == 0)
                    error = writeLimitedLine(QByteArrayView(m_queued).sliced(begin, end - begin));
                begin = end;
            }
        } else {
            // A last line without its line feed gets one before the new lines.
            if (!m_endsWithLineFeed)
                m_queued.prepend('\n');
            error = writeAll(m_fd, m_queued);
            if (error == 0)
                m_size += m_queued.size();
        }
    }
    // The room stays for the next lines, unless a long line made it large.
    if (m_queued.capacity() > 2 * kHeldLinesBytes)
        m_queued = QByteArray();
    else
        m_queued.resize(0);
    m_queuedLineEnds.clear();
    if (error == 0) {
        m_endsWithLineFeed = true;
        m_failureReported = false;
        return;
    }
    closeFile(); // the next line tries the path afresh
    reportFailure(error);
}

int Logger::writeLimitedLine(QByteArrayView text) {
    const qint64 maxBytes = qint64(m_options.maxMB) * 1024 * 1024;
    int error = m_fd >= 0 ? 0 : ensureFileOpen(m_options.filePath);
    if (error != 0)
        return error;
    QByteArray line;
    // A last line without its line feed gets one before the new line.
    if (!m_endsWithLineFeed)
        line.append('\n');
    line.append(text);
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
    if (error == 0)
        error = writeAll(m_fd, line);
    if (error == 0) {
        m_size += line.size();
        m_endsWithLineFeed = true;
    }
    return error;
}

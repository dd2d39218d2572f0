#include "core/logfile.h"

#include "core/files.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

LogFile::~LogFile() {
    close();
}

void LogFile::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Notes the open file's size and whether its last line has its line feed.
void LogFile::noteSize(qint64 size) {
    m_size = size;
    char last = '\n';
    m_endsWithLineFeed = size == 0 || ::pread(m_fd, &last, 1, size - 1) != 1 || last == '\n';
}

// Opens the log at its path, creating it when missing, and only when it is a
// regular file. Returns 0 or the reason as an error number.
int LogFile::open() {
    close();
    int error = 0;
    struct stat info {};
    const int fd = openRegularFile(m_path, O_RDWR | O_APPEND | O_CREAT, error, &info);
    if (fd < 0)
        return error;
    m_fd = fd;
    m_openPath = m_path;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_checkedAtMs = monotonicMs();
    noteSize(info.st_size);
    return 0;
}

// Makes sure the open file is the one the path names now. Returns 0 or the
// reason the log cannot be opened.
int LogFile::ensureOpen() {
    if (m_fd >= 0 && m_openPath == m_path) {
        const qint64 now = monotonicMs();
        if (now - m_checkedAtMs < 1000)
            return 0;
        m_checkedAtMs = now;
        struct stat named {};
        struct stat opened {};
        if (::stat(QFile::encodeName(m_path).constData(), &named) == 0 && named.st_dev == m_device &&
            named.st_ino == m_inode && ::fstat(m_fd, &opened) == 0) {
            if (opened.st_size != m_size) // another writer, or truncated by a tool
                noteSize(opened.st_size);
            return 0;
        }
    }
    return open();
}

// Moves a full log aside to path + ".1", replacing an older one, and begins a
// new file at the path.
int LogFile::rotate() {
    close();
    if (::rename(QFile::encodeName(m_path).constData(),
                 QFile::encodeName(m_path + QStringLiteral(".1")).constData()) != 0)
        return errno;
    return open();
}

void LogFile::reportFailure(int error) {
    if (m_failureReported && m_failedPath == m_path)
        return;
    m_failureReported = true;
    m_failedPath = m_path;
    const QString message = QStringLiteral("Fehler: Die Log-Datei \n") + m_path + QStringLiteral("\n") +
                            QStringLiteral("kann nicht geschrieben werden!") + QStringLiteral("\n") +
                            systemErrorText(error);
    if (m_failureHandler)
        m_failureHandler(message);
}

int LogFile::write(QByteArrayView lines, const std::vector<qsizetype>& lineEnds) {
    if (lineEnds.empty())
        return 0;
    const qint64 maxBytes = qint64(m_maxMB) * 1024 * 1024;
    int error = ensureOpen();
    if (error == 0) {
        if (maxBytes > 0 && m_size + lines.size() + 1 > maxBytes) {
            // The limit is near: line by line, so that the file is moved
            // aside before the line that would pass it.
            qsizetype begin = 0;
            for (const qsizetype end : lineEnds) {
                if (error == 0)
                    error = writeLimitedLine(lines.sliced(begin, end - begin));
                begin = end;
            }
        } else if (m_endsWithLineFeed) {
            error = writeAll(m_fd, lines);
            if (error == 0)
                m_size += lines.size();
        } else {
            // A last line without its line feed gets one before the new lines,
            // in the same write.
            QByteArray withLineFeed;
            withLineFeed.reserve(lines.size() + 1);
            withLineFeed.append('\n').append(lines);
            error = writeAll(m_fd, withLineFeed);
            if (error == 0)
                m_size += withLineFeed.size();
        }
    }
    if (error == 0) {
        m_endsWithLineFeed = true;
        m_failureReported = false;
        return 0;
    }
    close(); // the next lines try the path afresh
    return error;
}

int LogFile::writeLimitedLine(QByteArrayView text) {
    const qint64 maxBytes = qint64(m_maxMB) * 1024 * 1024;
    int error = m_fd >= 0 ? 0 : ensureOpen();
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
        error = rotate();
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

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>
#include <vector>

// The log's file: time-stamped lines are appended to it, each batch with one
// write. The file stays open between writes and is followed when an outside
// tool renames it. Only a regular file is written (created when missing): a
// FIFO, a device or a directory never blocks the program and is refused. A file
// whose last line lacks its line feed gets one first. When the next line would
// take the file past its size limit, it is renamed to its path + ".1" and a new
// file begins. A file that cannot be written never ends the caller: the first
// failure is reported once through the failure handler, with the system's
// reason in German, and later ones stay silent until a write succeeds again.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The path the lines go to; a file open at another path is left for the
    // new one with the next write.
    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    // The size limit in MiB; 0: none.
    void setMaxMB(qint32 maxMB) { m_maxMB = maxMB; }

    // Appends whole lines, each ending with its line feed; lineEnds gives where
    // each ends in lines. Returns 0 or the reason (an error number) the lines
    // could not all be written; the file is then opened afresh for the next ones.
    int write(QByteArrayView lines, const std::vector<qsizetype>& lineEnds);
    // Reports a failed write's reason through the failure handler, once for a
    // path until a write succeeds again.
    void reportFailure(int error);
    // Where the first failure to write the file is reported (a message box in the program).
    void setFailureHandler(std::function<void(const QString&)> handler) {
        m_failureHandler = std::move(handler);
    }

private:
    // Writes one line with the file's size limit applied; returns 0 or the error.
    int writeLimitedLine(QByteArrayView text);
    void close();
    void noteSize(qint64 size);
    int open();
    int ensureOpen();
    int rotate();

    QString m_path;
    qint32 m_maxMB = 0;
    std::function<void(const QString&)> m_failureHandler;

    // The open file. Every second at most, the path is checked to still name
    // it, so a file renamed or removed by an outside tool (logrotate) is
    // followed by a new one at the path.
    int m_fd = -1;
    QString m_openPath;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_size = 0;
    bool m_endsWithLineFeed = true;
    qint64 m_checkedAtMs = 0; // monotonic

    // The first failure for a path is reported once, until a write succeeds again.
    bool m_failureReported = false;
    QString m_failedPath;
};

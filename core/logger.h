#pragma once

#include "core/constants.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <sys/types.h>

// Where the diagnostics go; set at start-up from the configuration.
struct LogOptions {
    bool traceEnabled = false;       // debug=1: lines reach the trace view
    QString filePath;                // the log file; empty: none
    qint32 maxMB = kDefaultLogMaxMB; // size limit of the log file; 0: none
};

// The program's diagnostics. A log line goes to log(), which appends it to the
// debug window's trace view (with debug on) and to the log file (when a log
// path is set). A trace line goes straight to the trace view through trace()
// and never reaches the file. Texts are UTF-8 bytes; received data is logged as
// it came. One Logger is made by main and handed to everything that logs.
class Logger {
public:
    explicit Logger(const LogOptions& options = {});
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const LogOptions& options() const { return m_options; }
    void setOptions(const LogOptions& options);
    // Whether log lines go anywhere: debug on or a log file set. Callers skip
    // building a line nobody reads.
    bool isEnabled() const { return m_options.traceEnabled || !m_options.filePath.isEmpty(); }

    void log(const QByteArray& text);
    void log(const QString& text) { log(text.toUtf8()); }
    void log(const char* text) { log(QByteArray(text)); }

    // Appends the text to the trace view when debug is on.
    void trace(const QByteArray& text);
    void trace(const char* text) { trace(QByteArray(text)); }

    // Appends the text to the trace view unconditionally (callers test their own condition).
    void appendToTraceView(const QByteArray& text);

    // Appends one time-stamped line to the log file with one write.
    // The file stays open between lines and is followed when an outside tool
    // renames it. Only a regular file is written (created when missing). A file
    // whose last line lacks its line feed gets one first. When the next line would
    // take the file past its size limit, it is renamed to its path + ".1" and a new
    // file begins. A file that cannot be written never ends the caller: the first
    // failure is reported once through the failure handler, with the system's
    // reason in German, and later ones stay silent until a write succeeds again.
    void appendToFile(const QByteArray& text);
    void appendToFile(const QString& text) { appendToFile(text.toUtf8()); }
    void appendToFile(const char* text) { appendToFile(QByteArray(text)); }

    // The trace view that receives trace output; the debug window registers
    // itself and unregisters with an empty function when it goes.
    void setTraceSink(std::function<void(const QByteArray&)> sink) { m_traceSink = std::move(sink); }
    // Where the first failure to write the log file is reported (a message box in the program).
    void setFailureHandler(std::function<void(const QString&)> handler) {
        m_failureHandler = std::move(handler);
    }
    // The clock of the time stamps; tests set a fixed one.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    void closeFile();
    void noteSize(qint64 size);
    int openFile(const QString& path);
    int ensureFileOpen(const QString& path);
    int rotateFile(const QString& path);
    QByteArray currentTimeStamp();
    void reportFailure(int error);

    LogOptions m_options;
    std::function<void(const QByteArray&)> m_traceSink;
    std::function<void(const QString&)> m_failureHandler;
    std::function<QDateTime()> m_clock;

    // The open log file. It stays open between lines; every second at most, the
    // path is checked to still name it, so a file renamed or removed by an
    // outside tool (logrotate) is followed by a new one at the configured path.
    int m_fd = -1;
    QString m_openPath;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_size = 0;
    bool m_endsWithLineFeed = true;
    qint64 m_checkedAtMs = 0; // monotonic

    // The time stamp text changes once a second, so it is made once a second:
    // this is the stamp of the second m_stampSecond.
    time_t m_stampSecond = -1;
    QByteArray m_stamp;

    // The first failure for a path is reported once, until a write succeeds again.
    bool m_failureReported = false;
    QString m_failedPath;
};

// The error number that stands for a path that names no regular file.
constexpr int kNotRegularFile = -1;
// The system's reason for a failed file operation, in German.
QString systemErrorText(int error);

// "d-m-yy hh:nn:ss"; at exactly 00:00:00 only the date.
QByteArray formatTimeStamp(const QDateTime& when);

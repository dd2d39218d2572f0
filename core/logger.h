#pragma once

#include "core/logfile.h"
#include "core/logoptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>
#include <QString>
#include <QStringEncoder>

#include <concepts>
#include <functional>
#include <vector>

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
    // Whether log lines go anywhere: debug on or a log file set.
    bool isEnabled() const { return m_options.isEnabled(); }

    // Logs one line: to the trace view with debug on, to the log file when one
    // is set. A line that needs building is passed as a callable that returns
    // its text; it is called only when the line goes somewhere, so a call site
    // costs nothing with logging off.
    void log(const QByteArray& text);
    void log(const QString& text);
    void log(const char* text);
    template <typename MakeText>
    requires std::invocable<MakeText&>
    void log(MakeText&& makeText) {
        if (isEnabled())
            log(QByteArray(makeText()));
    }
    // A line made of several parts (byte texts in UTF-8, or QStrings) is put
    // together in the log's own buffer: nothing is built with logging off, and
    // nothing is allocated for the file. The lines of every call go this way.
    template <typename... Parts>
    requires(sizeof...(Parts) > 1) void log(const Parts&... parts) {
        if (!isEnabled())
            return;
        beginLine();
        (appendPart(parts), ...);
        endLine();
    }

    // Appends the text to the trace view when debug is on; a callable, as for
    // log, is called only then.
    void trace(const QByteArray& text);
    void trace(const char* text);
    template <typename MakeText>
    requires std::invocable<MakeText&>
    void trace(MakeText&& makeText) {
        if (m_options.traceEnabled)
            appendToTraceView(QByteArray(makeText()));
    }

    // Appends the text to the trace view unconditionally (callers test their own condition).
    void appendToTraceView(const QByteArray& text);

    // Appends one time-stamped line to the log file (see LogFile) with one write.
    // Held lines (see holdLinesUntilIdle) go first, so the file keeps the order.
    void appendToFile(const QByteArray& text) { appendLineToFile(text); }
    void appendToFile(const QString& text) { appendLineToFile(text.toUtf8()); }
    void appendToFile(const char* text) { appendLineToFile(text); }

    // From now on the lines log() takes for the file are collected and written
    // together, with one write: when the event loop is about to wait, when
    // flushLines() is called, and when they pass kHeldLinesBytes. The one who
    // serves a peer flushes before the peer sees an answer, so the log holds a
    // call before its caller knows the outcome. Needs the thread's event
    // dispatcher; without one, every line is written at once.
    void holdLinesUntilIdle();
    // Writes the collected lines now.
    void flushLines();
    static constexpr qsizetype kHeldLinesBytes = 64 * 1024;

    // The trace view that receives trace output; the debug window registers
    // itself and unregisters with an empty function when it goes.
    void setTraceSink(std::function<void(const QByteArray&)> sink) { m_traceSink = std::move(sink); }
    // Where the first failure to write the log file is reported (a message box in the program).
    void setFailureHandler(std::function<void(const QString&)> handler) {
        m_file.setFailureHandler(std::move(handler));
    }
    // The clock of the time stamps; tests set a fixed one.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    void appendLineToFile(QByteArrayView text);
    // A line of parts: begun after the queued lines, its parts appended, then
    // ended (queued for the file, or taken back when only the trace view wants it).
    void beginLine();
    void appendPart(QByteArrayView part) { appendToQueue(part); }
    void appendPart(QStringView part);
    void appendPart(const char* part) { appendPart(QByteArrayView(part)); }
    void appendPart(const QByteArray& part) { appendPart(QByteArrayView(part)); }
    void appendPart(const QString& part) { appendPart(QStringView(part)); }
    void endLine();
    void appendToQueue(QByteArrayView bytes);
    void appendStampToQueue();
    // Adds one time-stamped line to the lines waiting for the file.
    void queueLine(QByteArrayView text);
    void writeQueuedLines();
    const QByteArray& currentTimeStamp();

    LogOptions m_options;
    std::function<void(const QByteArray&)> m_traceSink;
    std::function<QDateTime()> m_clock;
    LogFile m_file; // at the path and with the size limit of m_options

    // The time stamp text changes once a second, so it is made once a second:
    // this is the stamp of the second m_stampSecond.
    time_t m_stampSecond = -1;
    QByteArray m_stamp;

    // The lines waiting for the file, time-stamped, and where each ends. Both
    // keep their room between writes, so a line costs no allocation.
    QByteArray m_queued;
    std::vector<qsizetype> m_queuedLineEnds;
    qsizetype m_lineStart = 0; // the line of parts being put together: where it begins
    qsizetype m_textStart = 0; // and where its text begins, after the time stamp
    bool m_holdingLines = false;
    QMetaObject::Connection m_idleConnection;
};

// "d-m-yy hh:nn:ss"; at exactly 00:00:00 only the date.
QByteArray formatTimeStamp(const QDateTime& when);

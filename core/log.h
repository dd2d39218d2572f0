#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

// The program's diagnostics, one facility for the whole process. A log line
// goes to logMessage, which appends it to the debug window's trace view (with
// debug on) and to the log file (when a log path is set). A trace line goes
// straight to the trace view through traceLine and never reaches the file.
// Texts are UTF-8 bytes; received data is logged as it came.

#include "core/constants.h"

// Where the diagnostics go; set once at start-up from the configuration.
struct LogOptions {
    bool traceEnabled = false;       // debug=1: lines reach the trace view
    QString filePath;                // the log file; empty: none
    qint32 maxMB = kDefaultLogMaxMB; // size limit of the log file; 0: none
};
void setLogOptions(const LogOptions& options);
// Whether log lines go anywhere: debug on or a log file set. Callers skip
// building a line nobody reads.
bool isLoggingEnabled();

void logMessage(const QByteArray& text);
inline void logMessage(const QString& text) {
    logMessage(text.toUtf8());
}
inline void logMessage(const char* text) {
    logMessage(QByteArray(text));
}

// Appends the text to the trace view when debug is on.
void traceLine(const QByteArray& text);
inline void traceLine(const char* text) {
    traceLine(QByteArray(text));
}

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
void appendToLogFile(const QByteArray& text);
inline void appendToLogFile(const QString& text) {
    appendToLogFile(text.toUtf8());
}
inline void appendToLogFile(const char* text) {
    appendToLogFile(QByteArray(text));
}

// The error number that stands for a path that names no regular file.
constexpr int kNotRegularFile = -1;
// The system's reason for a failed file operation, in German.
QString systemErrorText(int error);

// "d-m-yy hh:nn:ss"; at exactly 00:00:00 only the date.
QByteArray formatTimeStamp(const QDateTime& when);

// The trace view that receives trace output; set once the debug window exists.
void setTraceSink(std::function<void(const QByteArray&)> sink);
// Where the first failure to write the log file is reported (a message box in the program).
void setLogFailureHandler(std::function<void(const QString&)> handler);
// The clock of the time stamps; tests set a fixed one.
void setLogClock(std::function<QDateTime()> clock);

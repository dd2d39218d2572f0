/*
 * Each line bound for the log file is stamped and copied into one shared buffer, its end offset
 * goes into a second list, and writeQueuedLines hands both to the file object in one call. A line
 * comes whole through queueLine, or in parts between beginLine and endLine. Without holding, a
 * line is written as soon as it is complete; with holding, lines gather until something calls for
 * a write, such as the event loop being about to block. The trace view gets its text without a
 * stamp.
 */
#include "core/logger.h"

#include <QAbstractEventDispatcher>
#include <QObject>

#include <cstring>
#include <ctime>

Logger::Logger(const LogOptions& options) : m_options(options) {
    m_file.setPath(options.filePath);
    m_file.setMaxMB(options.maxMB);
}

Logger::~Logger() {
    // The connection's lambda holds this, and the dispatcher can outlive the logger, so the link
    // is cut before the last lines are written.
    QObject::disconnect(m_idleConnection);
    writeQueuedLines();
}

void Logger::setOptions(const LogOptions& options) {
    writeQueuedLines(); // what was logged goes where it was meant to
    m_options = options;
    m_file.setPath(options.filePath);
    m_file.setMaxMB(options.maxMB);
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
    // With 100 bytes queued and the stamp "5-3-24 10:07:09", the line starts at 100 and its text
    // at 116. Without a log file there is no stamp and both offsets are equal.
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
    // requiredSpace is an upper bound: the encoder writes in place, and the truncate below cuts
    // the unused rest. "Größe" has five code units and leaves seven bytes.
    m_queued.resize(size + toUtf8.requiredSpace(part.size()));
    const char* end = toUtf8.appendToBuffer(m_queued.data() + size, part);
    m_queued.truncate(end - m_queued.constData());
}

void Logger::endLine() {
    // Taken before the line end is added and before a write can empty the queue.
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
    // Day and month are not padded, the year is: 5 March 2009 at 10:07:09 becomes "5-3-09
    // 10:07:09".
    QByteArray stamp = QByteArray::number(d.day()) + '-' + QByteArray::number(d.month()) + '-' +
                       QByteArray::number(d.year() % 100).rightJustified(2, '0');
    if (t.hour() != 0 || t.minute() != 0 || t.second() != 0)
        stamp += ' ' + t.toString(QStringLiteral("hh:mm:ss")).toLatin1();
    return stamp;
}

const QByteArray& Logger::currentTimeStamp() {
    if (m_clock) {
        m_stamp = formatTimeStamp(m_clock());
        // Marks the stored stamp as belonging to no second, so that the system time makes a new
        // one if the clock is taken away.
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

void Logger::appendLineToFile(QByteArrayView text) {
    if (m_options.filePath.isEmpty())
        return;
    // Without holding, queueLine has already written and the next call finds nothing to do; with
    // holding, that call writes the earlier lines and this one together.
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
    const int error = m_file.write(m_queued, m_queuedLineEnds);
    // The room stays for the next lines, unless a long line made it large.
    if (m_queued.capacity() > 2 * kHeldLinesBytes)
        m_queued = QByteArray();
    else
        m_queued.resize(0);
    m_queuedLineEnds.clear();
    // Reported once the queue is empty again: a handler that logs finds it so.
    if (error != 0)
        m_file.reportFailure(error);
}

#include "rpc/requestframer.h"

#include "core/logger.h"
#include "core/textutil.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {
const QByteArray kPost = "POST /RPC2";
const QByteArray kXmlStart = "<?xml version=";

QByteArray decimalText(qint64 n) {
    return QByteArray::number(n);
}

bool hasHeaderNames(QByteArrayView text) {
    return text.contains("Content-Type: ") && text.contains("Host:") && text.contains("User-Agent:");
}

// Position (1-based) of "POST /RPC2", or 1 when the text carries the three
// header names, as the request check counts it.
qsizetype requestPosition(QByteArrayView text) {
    const qsizetype p1 = text.indexOf(kPost) + 1;
    return p1 == 0 && hasHeaderNames(text) ? 1 : p1;
}

// The end of the header (the byte after its empty line), or -1. The text
// before from holds neither end, so the search starts there.
qsizetype headerEnd(QByteArrayView data, qsizetype from) {
    // One pass over the line feeds: an LF LF ends the header only when it comes
    // before the first CR LF CR LF, and walking them in order finds it first.
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    for (const char* at = begin + from; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!at)
            break;
        if (end - at > 1 && at[1] == '\n')
            return at + 2 - begin;
        if (at - begin > from && at[-1] == '\r' && end - at > 2 && at[1] == '\r' && at[2] == '\n')
            return at + 3 - begin;
    }
    return -1;
}

// Whole signed decimal integer of 32 bits, else 0.
qint32 toInt32(QByteArrayView text) {
    qsizetype i = text.startsWith('-') || text.startsWith('+') ? 1 : 0;
    if (i >= text.size() || text.size() > 11)
        return 0;
    qint64 v = 0; // at most 11 characters: no overflow
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return 0;
        v = v * 10 + (text[k] - '0');
    }
    if (text.startsWith('-'))
        v = -v;
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(v);
}

// The position of c in text from from on, or -1.
qsizetype indexOfChar(QByteArrayView text, char c, qsizetype from = 0) {
    if (from >= text.size())
        return -1;
    const void* at = std::memchr(text.data() + from, c, size_t(text.size() - from));
    return at ? static_cast<const char*>(at) - text.data() : -1;
}

// Whether text is the header name, ASCII letters compared without regard to case.
bool isHeaderName(QByteArrayView text, QByteArrayView name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(),
                                                    [&](char a, char b) { return lower(a) == lower(b); });
}

// The positions of the framing log lines: of "POST /RPC2" (1 also when the
// text carries the three header names) and of the XML declaration; 0 when absent.
QByteArray positionsText(QByteArrayView text, const char* between) {
    return "p1:" + decimalText(requestPosition(text)) + between +
           "p2:" + decimalText(text.indexOf(kXmlStart) + 1);
}
} // namespace

template <typename MakeText> void RequestFramer::log(MakeText&& makeText) const {
    if (m_log)
        m_log->log(std::forward<MakeText>(makeText));
}

template <typename MakeText> void RequestFramer::logEnd(MakeText&& makeText) const {
    if (m_endLog)
        m_endLog->log(std::forward<MakeText>(makeText));
}

template <typename MakeText> void RequestFramer::trace(MakeText&& makeText) const {
    if (m_log)
        m_log->trace(std::forward<MakeText>(makeText));
}

void RequestFramer::resetRequest() {
    m_peerAddress.clear();
    m_requestHeader.clear();
    m_requestBody.clear();
    m_contentLength = 0;
    m_headerReceived = false;
    m_callDecoded = false;
    m_peerAccepted = false;
    m_refused = false;
    m_pendingHeader.clear();
    m_receivedBytes = 0;
}

bool RequestFramer::countReceived(qsizetype bytes) {
    m_receivedBytes += bytes;
    if (m_receivedBytes <= kMaxRequestBytes)
        return true;
    if (!m_refused)
        logEnd([&] {
            return "Fehler: Die Verbindung von " + m_peerAddress.toUtf8() + " hat mehr als " +
                   decimalText(kMaxRequestBytes) + " Bytes gesendet, sie wird beendet.";
        });
    m_refused = true;
    return false;
}

void RequestFramer::logUnrecognised(QByteArrayView chunk, QByteArrayView positionsOf) const {
    if (!m_log || !m_log->isEnabled())
        return; // the positions are searched only for a log that takes them
    m_log->log("Fehler: Receive Message unklar{{", chunk, "}}  ", positionsText(positionsOf, "   "));
    if (requestPosition(positionsOf) == 0)
        m_log->log("Der Text \"POST /RPC2\" wurde nicht gefunden, Header ungültig!");
}

bool RequestFramer::processReceived(const QByteArray& chunk) {
    if (m_callDecoded) {
        logUnrecognised(chunk, chunk);
        return false;
    }
    if (m_headerReceived)
        return takeBody(chunk, chunk, false);

    if (m_pendingHeader.isEmpty() && chunk.startsWith(kXmlStart)) { // a body before any header
        logUnrecognised(chunk, chunk);
        return false;
    }
    // The header grows in place; only the new bytes, with the three before
    // them that may begin the empty line, are searched for its end.
    const qsizetype searchFrom = std::max<qsizetype>(0, m_pendingHeader.size() - 3);
    m_pendingHeader += chunk;
    const qsizetype end = headerEnd(m_pendingHeader, searchFrom);
    if (end < 0) {
        if (m_pendingHeader.size() > kMaxRequestBytes) {
            logEnd([] {
                return "Fehler: Der Header ist nach " + decimalText(kMaxRequestBytes) +
                       " Bytes nicht zu Ende, die Verbindung wird beendet.";
            });
            m_pendingHeader.clear();
            m_refused = true;
            return false;
        }
        return true; // the header goes on in the next chunk
    }

    const QByteArray data = std::exchange(m_pendingHeader, QByteArray());
    const QByteArrayView rest = QByteArrayView(data).sliced(end);
    // A header begins with "POST /RPC2"; only without that text anywhere do the
    // three header names stand in for it.
    if (requestPosition(QByteArrayView(data).first(end)) != 1) {
        logUnrecognised(data, data);
        return false;
    }
    m_headerReceived = true;
    m_requestHeader = data.first(end);
    m_requestBody.clear();
    takeHeaderValues(rest.isEmpty() ? "Fehler: " : "Fehler(2): ");
    if (m_contentLength > kMaxRequestBytes - m_requestHeader.size()) {
        logEnd([&] {
            return "Fehler: Content-Length " + decimalText(m_contentLength) +
                   " ist größer als die Grenze von " + decimalText(kMaxRequestBytes) +
                   " Bytes, die Verbindung wird beendet.";
        });
        m_refused = true;
        return false;
    }
    if (m_contentLength > 0)
        m_requestBody.reserve(m_contentLength);
    if (rest.isEmpty()) {
        trace("... Header wurde empfangen");
        return true;
    }
    return takeBody(rest, data, true);
}

bool RequestFramer::takeBody(QByteArrayView data, QByteArrayView received, bool withHeader) {
    if (m_contentLength <= 0) {
        // Without a usable length each chunk is tried as the whole body, and
        // the length check of decodeBody rejects it.
        m_requestBody.clear();
    }
    // The body must begin with the XML declaration; once it holds as much, it did.
    if (m_requestBody.size() < kXmlStart.size()) {
        const qsizetype missing = kXmlStart.size() - m_requestBody.size();
        QByteArray start = m_requestBody;
        start.append(data.first(std::min(missing, data.size())));
        if (!kXmlStart.startsWith(start)) {
            m_requestBody.clear();
            logUnrecognised(data, received);
            return false;
        }
    }
    m_requestBody += data; // in place: a body in many chunks is copied once
    if (m_contentLength > 0 && m_requestBody.size() < m_contentLength) {
        if (withHeader)
            trace("... Header wurde empfangen");
        return true; // more of the body is on its way
    }
    QByteArray extra;
    if (m_contentLength > 0 && m_requestBody.size() > m_contentLength) {
        extra = m_requestBody.mid(m_contentLength);
        m_requestBody.truncate(m_contentLength);
    }
    trace(withHeader ? "... Header mit content wurde empfangen ... xmldecode"
                     : "... content wurde empfangen ... xmldecode");
    m_callDecoded = decodeBody();
    if (!m_callDecoded) {
        if (withHeader) {
            log([&] {
                return "Fehler(2): xmldecode(" + m_requestBody + ")" + "\n" +
                       "Variablen: " + positionsText(received, "   ");
            });
            log([&] { return "Header:\n" + m_requestHeader; });
            log([&] { return "Content:\n" + m_requestBody; });
        } else {
            log([&] {
                return "Fehler: xmldecode(" + m_requestBody + ")  " + positionsText(received, "   ");
            });
        }
        m_requestBody.clear(); // a following chunk is tried as a new body
        return false;
    }
    if (!extra.isEmpty())
        logUnrecognised(extra, extra);
    return true;
}

void RequestFramer::takeHeaderValues(const char* errorPrefix) {
    // Each value from its own line, header names compared without regard to case.
    QByteArrayView lengthText;
    bool haveLength = false;
    bool haveType = false;
    m_contentType.clear();
    const QByteArrayView header(m_requestHeader);
    qsizetype start = indexOfChar(header, '\n') + 1; // the request line carries no header
    while (start > 0 && start < header.size()) {
        qsizetype end = indexOfChar(header, '\n', start);
        if (end < 0)
            end = header.size();
        const QByteArrayView line = header.sliced(start, end - start);
        start = end + 1;
        const qsizetype colon = indexOfChar(line, ':');
        if (colon <= 0)
            continue;
        const QByteArrayView name = line.first(colon).trimmed();
        if (!haveLength && isHeaderName(name, "Content-Length")) {
            lengthText = trimControlChars(line.sliced(colon + 1));
            haveLength = true;
        } else if (!haveType && isHeaderName(name, "Content-Type")) {
            m_contentType = trimControlChars(line.sliced(colon + 1)).toByteArray();
            haveType = true;
        }
    }
    m_contentLength = toInt32(lengthText);
    if (m_contentLength == 0)
        log([&] {
            return QByteArray(errorPrefix) + "\"Content-Length\" " + lengthText.toByteArray() + " unklar";
        });
}

// Checks what the header announced, then decodes the call.
bool RequestFramer::decodeBody() {
    if (m_contentType != "text/xml") {
        if (m_log && m_log->isEnabled())
            m_log->appendToTraceView("Fehler: Falscher Content Type!");
        return false;
    }
    if (m_requestBody.size() != m_contentLength) {
        log([&] {
            return "Fehler: Falsche xml-Länge! length: " + decimalText(m_contentLength) + "<>" +
                   decimalText(m_requestBody.size());
        });
        return false;
    }
    if (!RpcCall::decode(m_requestBody, m_log, m_call))
        return false;
    m_call.peerAddress = m_peerAddress;
    return true;
}

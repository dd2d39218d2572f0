#include "rpc/rpccall.h"

#include "core/constants.h"
#include "core/logger.h"
#include "core/textutil.h"
#include "wire/base64.h"

#include <algorithm>
#include <limits>

namespace {
const QByteArray kPost = "POST /RPC2";
const QByteArray kXmlStart = "<?xml version=";

QByteArray decimalText(qint64 n) {
    return QByteArray::number(n);
}

bool hasHeaderNames(const QByteArray& text) {
    return text.contains("Content-Type: ") && text.contains("Host:") && text.contains("User-Agent:");
}

// Position (1-based) of "POST /RPC2", or 1 when the text carries the three
// header names, as the request check counts it.
qsizetype requestPosition(const QByteArray& text) {
    const qsizetype p1 = text.indexOf(kPost) + 1;
    return p1 == 0 && hasHeaderNames(text) ? 1 : p1;
}

// The end of the header (the byte after its empty line), or -1.
qsizetype headerEnd(const QByteArray& data) {
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    // An LF LF ends the header only when it comes first; search no further than needed.
    const QByteArrayView before = crlf >= 0 ? QByteArrayView(data).first(crlf + 2) : QByteArrayView(data);
    const qsizetype lf = before.indexOf("\n\n");
    if (lf >= 0)
        return lf + 2;
    return crlf >= 0 ? crlf + 4 : -1;
}

// Whole signed decimal integer of 32 bits, else 0.
qint32 toInt32(QByteArrayView text) {
    qsizetype i = text.startsWith('-') || text.startsWith('+') ? 1 : 0;
    if (i >= text.size() || text.size() > 11)
        return 0;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return 0;
    }
    const qlonglong v = text.toLongLong();
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(v);
}

// First position of needle in text, ASCII letters compared without regard to case; -1 when absent.
qsizetype indexOfCaseless(const QByteArray& text, const QByteArray& needle) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                [&](char x, char y) { return lower(x) == lower(y); });
    return it == text.end() ? -1 : it - text.begin();
}

// Finds the elements opened by open and closed by close one after another,
// from the start of text: the text between each pair.
QList<QByteArray> elementsBetween(const QByteArray& text, const QByteArray& open, const QByteArray& close,
                                  qsizetype limit) {
    QList<QByteArray> found;
    qsizetype pos = 0;
    while (found.size() <= limit) {
        const qsizetype a = text.indexOf(open, pos);
        const qsizetype b = text.indexOf(close, pos);
        if (a < 0 || b < 0 || b <= a)
            break;
        found.append(text.mid(a + open.size(), b - a - open.size()));
        pos = b + close.size();
    }
    return found;
}

// The positions of the framing log lines: of "POST /RPC2" (1 also when the
// text carries the three header names) and of the XML declaration; 0 when absent.
QByteArray positionsText(const QByteArray& text, const char* between) {
    return "p1:" + decimalText(requestPosition(text)) + between +
           "p2:" + decimalText(text.indexOf(kXmlStart) + 1);
}
} // namespace

bool RpcCall::isLogging() const {
    return m_log && m_log->isEnabled();
}

void RpcCall::log(const QByteArray& text) const {
    if (m_log)
        m_log->log(text);
}

void RpcCall::trace(const QByteArray& text) const {
    if (m_log)
        m_log->trace(text);
}

void RpcCall::resetRequest() {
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

bool RpcCall::countReceived(qsizetype bytes) {
    m_receivedBytes += bytes;
    if (m_receivedBytes <= kMaxRequestBytes)
        return true;
    if (!m_refused && isLogging())
        log("Fehler: Die Verbindung von " + m_peerAddress.toUtf8() + " hat mehr als " +
            decimalText(kMaxRequestBytes) + " Bytes gesendet, sie wird beendet.");
    m_refused = true;
    return false;
}

void RpcCall::logUnrecognised(const QByteArray& chunk, const QByteArray& positionsOf) const {
    if (!isLogging())
        return;
    log("Fehler: Receive Message unklar{{" + chunk + "}}  " + positionsText(positionsOf, "   "));
    if (requestPosition(positionsOf) == 0)
        log("Der Text \"POST /RPC2\" wurde nicht gefunden, Header ungültig!");
}

bool RpcCall::processReceived(const QByteArray& chunk) {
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
    m_pendingHeader += chunk;
    const qsizetype end = headerEnd(m_pendingHeader);
    if (end < 0) {
        if (m_pendingHeader.size() > kMaxRequestBytes) {
            if (isLogging())
                log("Fehler: Der Header ist nach " + decimalText(kMaxRequestBytes) +
                    " Bytes nicht zu Ende, die Verbindung wird beendet.");
            m_pendingHeader.clear();
            m_refused = true;
            return false;
        }
        return true; // the header goes on in the next chunk
    }

    const QByteArray data = m_pendingHeader;
    m_pendingHeader.clear();
    const QByteArray header = data.left(end);
    const QByteArray rest = data.mid(end);
    // A header begins with "POST /RPC2"; only without that text anywhere do the
    // three header names stand in for it.
    if (requestPosition(header) != 1) {
        logUnrecognised(data, data);
        return false;
    }
    m_headerReceived = true;
    m_requestHeader = header;
    m_requestBody.clear();
    takeHeaderValues(rest.isEmpty() ? "Fehler: " : "Fehler(2): ");
    if (m_contentLength > kMaxRequestBytes - m_requestHeader.size()) {
        if (isLogging())
            log("Fehler: Content-Length " + decimalText(m_contentLength) + " ist größer als die Grenze von " +
                decimalText(kMaxRequestBytes) + " Bytes, die Verbindung wird beendet.");
        m_refused = true;
        return false;
    }
    if (rest.isEmpty()) {
        trace("... Header wurde empfangen");
        return true;
    }
    return takeBody(rest, data, true);
}

bool RpcCall::takeBody(const QByteArray& data, const QByteArray& received, bool withHeader) {
    if (m_contentLength <= 0) {
        // Without a usable length each chunk is tried as the whole body, and
        // the length check of decodeXml rejects it.
        m_requestBody.clear();
    }
    const QByteArray body = m_requestBody + data;
    const QByteArray start = body.left(kXmlStart.size());
    if (!kXmlStart.startsWith(start)) { // the body must begin with the XML declaration
        m_requestBody.clear();
        logUnrecognised(data, received);
        return false;
    }
    m_requestBody = body;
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
    m_callDecoded = decodeXml();
    if (!m_callDecoded) {
        if (isLogging()) {
            if (withHeader) {
                log("Fehler(2): xmldecode(" + m_requestBody + ")" + "\n" +
                    "Variablen: " + positionsText(received, "   "));
                log("Header:\n" + m_requestHeader);
                log("Content:\n" + m_requestBody);
            } else {
                log("Fehler: xmldecode(" + m_requestBody + ")  " + positionsText(received, "   "));
            }
        }
        m_requestBody.clear(); // a following chunk is tried as a new body
        return false;
    }
    if (!extra.isEmpty())
        logUnrecognised(extra, extra);
    return true;
}

void RpcCall::takeHeaderValues(const char* errorPrefix) {
    // Each value from its own line, header names compared without regard to case.
    QByteArrayView lengthText;
    bool haveLength = false;
    bool haveType = false;
    m_contentType.clear();
    const QByteArrayView header(m_requestHeader);
    qsizetype start = header.indexOf('\n') + 1; // the request line carries no header
    while (start > 0 && start < header.size()) {
        qsizetype end = header.indexOf('\n', start);
        if (end < 0)
            end = header.size();
        const QByteArrayView line = header.sliced(start, end - start);
        start = end + 1;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView name = line.first(colon).trimmed();
        if (!haveLength && name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            lengthText = trimControlChars(line.sliced(colon + 1));
            haveLength = true;
        } else if (!haveType && name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            m_contentType = trimControlChars(line.sliced(colon + 1)).toByteArray();
            haveType = true;
        }
    }
    m_contentLength = toInt32(lengthText);
    if (m_contentLength == 0 && isLogging())
        log(QByteArray(errorPrefix) + "\"Content-Length\" " + lengthText.toByteArray() + " unklar");
}

bool RpcCall::tagContent(const QByteArray& tag, QByteArray& destination) const {
    const QByteArray open = "<" + tag + ">";
    const QByteArray close = "</" + tag + ">";
    const qsizetype a = indexOfCaseless(m_requestBody, open);
    const qsizetype b = indexOfCaseless(m_requestBody, close);
    if (a >= 0 && b >= 0 && b > a) {
        destination = m_requestBody.mid(a + open.size(), b - a - open.size());
        return true;
    }
    if (isLogging())
        log("Fehler: Der gesuchte XML-tag\n" + open + "\n" + "wurde nicht erkannt");
    return false;
}

int RpcCall::collectParams(QList<QByteArray>& list) const {
    list = elementsBetween(m_requestBody, "<param>", "</param>", std::numeric_limits<qsizetype>::max() - 1);
    return static_cast<int>(list.size());
}

bool RpcCall::decodeXml() {
    if (m_contentType != "text/xml") {
        if (isLogging())
            m_log->appendToTraceView("Fehler: Falscher Content Type!");
        return false;
    }
    if (m_requestBody.size() != m_contentLength) {
        if (isLogging())
            log("Fehler: Falsche xml-Länge! length: " + decimalText(m_contentLength) + "<>" +
                decimalText(m_requestBody.size()));
        return false;
    }
    methodName.clear();
    if (!tagContent("methodName", methodName))
        return false; // no method: nothing to carry out
    if (isLogging())
        log("Befehl erkannt: " + methodName);

    if (methodName == "showDialog") {
        QByteArray text;
        confirmFlag.clear();
        if (!tagContent("base64", text))
            return false;
        tagContent("boolean", confirmFlag);
        dialogText = fromBase64Lenient(text);
        return confirmFlag == "0" || confirmFlag == "1";
    }
    if (methodName == "quitApplication" || methodName == "nop")
        return true;
    if (methodName == "askDatas")
        return decodeAskItems();
    if (isLogging())
        log("Fehler: RPC-Befehl unklar! \n" + methodName);
    return false;
}

bool RpcCall::decodeAskItems() {
    trace("... Starte decodieren B_Ask ...");
    trace("... Starte GetParams ...");
    QList<QByteArray> params;
    const int n = collectParams(params);
    trace("... Beende GetParams mit anz =" + decimalText(n));
    bool ok = false;
    if (n == 3) {
        trace("... Parameter: {" + params[0] + "}{" + params[1] + "}{" + params[2] + "}");
        ok = true;
        askItems.clear();
        const QList<QByteArray> prompts =
            elementsBetween(params[0], "<value><base64>", "</base64></value>", kMaxItems);
        const QList<QByteArray> names =
            elementsBetween(params[1], "<value><string>", "</string></value>", kMaxItems);
        if (prompts.size() > kMaxItems || names.size() > kMaxItems) {
            if (isLogging())
                log("Fehler: askDatas mit mehr als " + decimalText(kMaxItems) + " Einträgen wird abgelehnt.");
            ok = false;
        } else if (names.size() < prompts.size()) {
            if (isLogging())
                log("Fehler: askDatas mit " + decimalText(prompts.size()) + " Eingaben, aber nur " +
                    decimalText(names.size()) + " Namen.");
            ok = false;
        }
        QList<AskItem> items;
        for (qsizetype i = 0; ok && i < prompts.size(); ++i) {
            const QByteArray key = "<name>" + names[i] + "</name>";
            const qsizetype at = params[2].indexOf(key);
            if (at < 0) {
                if (isLogging())
                    log("Fehler: askDatas: der Name " + names[i] + " fehlt in der Struktur.");
                ok = false;
                break;
            }
            const qsizetype a = params[2].indexOf("<value><base64>", at);
            const qsizetype b = params[2].indexOf("</base64></value>", at);
            const qsizetype memberEnd = params[2].indexOf("</member>", at);
            if (a < 0 || b <= a || (memberEnd >= 0 && memberEnd < b)) {
                if (isLogging())
                    log("Fehler: askDatas: zum Namen " + names[i] + " fehlt der base64-Wert.");
                ok = false;
                break;
            }
            items.append(AskItem{fromBase64Lenient(prompts[i]), names[i],
                                 fromBase64Lenient(params[2].mid(a + 15, b - a - 15))});
        }
        if (ok)
            askItems = items;
    }
    trace("... Beende decodieren B_Ask ...");
    return ok;
}

QByteArray RpcCall::makeResponse(const QByteArray& typeName, const QByteArray& value) {
    QByteArray element;
    if (typeName == "base64")
        element = "<base64>" + toBase64(value) + "</base64>";
    else if (typeName == "boolean")
        element = "<boolean>" + value + "</boolean>";
    else if (typeName == "string")
        element = "<string>" + value + "</string>";
    else if (typeName == "int")
        element = "<int>" + value + "</int>";
    return "<?xml version=\"1.0\"?> <methodResponse><params> <param> <value>" + element +
           "</value></param> </params> </methodResponse>";
}

QByteArray RpcCall::makeAskDatasResponse() const {
    QByteArray members = "<member> <name>isValid</name> <value><boolean>1</boolean></value></member> ";
    for (const AskItem& item : askItems.first(std::min<qsizetype>(askItems.size(), kMaxItems)))
        members += "<member> <name>" + item.name + "</name> <value> <base64>" + toBase64(item.value) +
                   "</base64> </value> </member>";
    return "<?xml version=\"1.0\"?> <methodResponse><params> <param> <value> <struct>" + members +
           "</struct> </value> </param> </params> </methodResponse>";
}

QByteArray RpcCall::makeReplyHeader(qint32 bodyLength) {
    QByteArray header;
    header.reserve(100);
    header.append("HTTP/1.0 200 OK\nServer: Bolvander ")
        .append(kProgramVersion)
        .append("\nDate: today\nContent-Type: text/xml\nContent-Length: ")
        .append(decimalText(bodyLength))
        .append("\n\n");
    return header;
}

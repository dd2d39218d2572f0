#include "rpc/rpccall.h"

#include "core/constants.h"
#include "core/log.h"
#include "core/textutil.h"
#include "rpc/base64.h"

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

void RpcCall::resetRequest() {
    peerAddress.clear();
    requestHeader.clear();
    requestBody.clear();
    contentLength = 0;
    headerReceived = false;
    callDecoded = false;
    peerAccepted = false;
    refused = false;
    m_pendingHeader.clear();
    m_receivedBytes = 0;
}

bool RpcCall::countReceived(qsizetype bytes) {
    m_receivedBytes += bytes;
    if (m_receivedBytes <= kMaxRequestBytes)
        return true;
    if (!refused && isLoggingEnabled())
        logMessage("Fehler: Die Verbindung von " + peerAddress.toUtf8() + " hat mehr als " +
                   decimalText(kMaxRequestBytes) + " Bytes gesendet, sie wird beendet.");
    refused = true;
    return false;
}

void RpcCall::logUnrecognised(const QByteArray& chunk, const QByteArray& positionsOf) const {
    if (!isLoggingEnabled())
        return;
    logMessage("Fehler: Receive Message unklar{{" + chunk + "}}  " + positionsText(positionsOf, "   "));
    if (requestPosition(positionsOf) == 0)
        logMessage("Der Text \"POST /RPC2\" wurde nicht gefunden, Header ungültig!");
}

bool RpcCall::processReceived(const QByteArray& chunk) {
    if (callDecoded) {
        logUnrecognised(chunk, chunk);
        return false;
    }
    if (headerReceived)
        return takeBody(chunk, chunk, false);

    if (m_pendingHeader.isEmpty() && chunk.startsWith(kXmlStart)) { // a body before any header
        logUnrecognised(chunk, chunk);
        return false;
    }
    m_pendingHeader += chunk;
    const qsizetype end = headerEnd(m_pendingHeader);
    if (end < 0) {
        if (m_pendingHeader.size() > kMaxRequestBytes) {
            if (isLoggingEnabled())
                logMessage("Fehler: Der Header ist nach " + decimalText(kMaxRequestBytes) +
                           " Bytes nicht zu Ende, die Verbindung wird beendet.");
            m_pendingHeader.clear();
            refused = true;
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
    headerReceived = true;
    requestHeader = header;
    requestBody.clear();
    takeHeaderValues(rest.isEmpty() ? "Fehler: " : "Fehler(2): ");
    if (contentLength > kMaxRequestBytes - requestHeader.size()) {
        if (isLoggingEnabled())
            logMessage("Fehler: Content-Length " + decimalText(contentLength) +
                       " ist größer als die Grenze von " + decimalText(kMaxRequestBytes) +
                       " Bytes, die Verbindung wird beendet.");
        refused = true;
        return false;
    }
    if (rest.isEmpty()) {
        traceLine("... Header wurde empfangen");
        return true;
    }
    return takeBody(rest, data, true);
}

bool RpcCall::takeBody(const QByteArray& data, const QByteArray& received, bool withHeader) {
    if (contentLength <= 0) {
        // Without a usable length each chunk is tried as the whole body, and
        // the length check of decodeXml rejects it.
        requestBody.clear();
    }
    const QByteArray body = requestBody + data;
    const QByteArray start = body.left(kXmlStart.size());
    if (!kXmlStart.startsWith(start)) { // the body must begin with the XML declaration
        requestBody.clear();
        logUnrecognised(data, received);
        return false;
    }
    requestBody = body;
    if (contentLength > 0 && requestBody.size() < contentLength) {
        if (withHeader)
            traceLine("... Header wurde empfangen");
        return true; // more of the body is on its way
    }
    QByteArray extra;
    if (contentLength > 0 && requestBody.size() > contentLength) {
        extra = requestBody.mid(contentLength);
        requestBody.truncate(contentLength);
    }
    traceLine(withHeader ? "... Header mit content wurde empfangen ... xmldecode"
                         : "... content wurde empfangen ... xmldecode");
    callDecoded = decodeXml();
    if (!callDecoded) {
        if (isLoggingEnabled()) {
            if (withHeader) {
                logMessage("Fehler(2): xmldecode(" + requestBody + ")" + "\n" +
                           "Variablen: " + positionsText(received, "   "));
                logMessage("Header:\n" + requestHeader);
                logMessage("Content:\n" + requestBody);
            } else {
                logMessage("Fehler: xmldecode(" + requestBody + ")  " + positionsText(received, "   "));
            }
        }
        requestBody.clear(); // a following chunk is tried as a new body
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
    contentType.clear();
    const QByteArrayView header(requestHeader);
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
            contentType = trimControlChars(line.sliced(colon + 1)).toByteArray();
            haveType = true;
        }
    }
    contentLength = toInt32(lengthText);
    if (contentLength == 0 && isLoggingEnabled())
        logMessage(QByteArray(errorPrefix) + "\"Content-Length\" " + lengthText.toByteArray() + " unklar");
}

bool RpcCall::tagContent(const QByteArray& tag, QByteArray& destination) const {
    const QByteArray open = "<" + tag + ">";
    const QByteArray close = "</" + tag + ">";
    const qsizetype a = indexOfCaseless(requestBody, open);
    const qsizetype b = indexOfCaseless(requestBody, close);
    if (a >= 0 && b >= 0 && b > a) {
        destination = requestBody.mid(a + open.size(), b - a - open.size());
        return true;
    }
    if (isLoggingEnabled())
        logMessage("Fehler: Der gesuchte XML-tag\n" + open + "\n" + "wurde nicht erkannt");
    return false;
}

int RpcCall::collectParams(QList<QByteArray>& list) const {
    list = elementsBetween(requestBody, "<param>", "</param>", std::numeric_limits<qsizetype>::max() - 1);
    return static_cast<int>(list.size());
}

bool RpcCall::decodeXml() {
    if (contentType != "text/xml") {
        if (isLoggingEnabled())
            appendToTraceView("Fehler: Falscher Content Type!");
        return false;
    }
    if (requestBody.size() != contentLength) {
        if (isLoggingEnabled())
            logMessage("Fehler: Falsche xml-Länge! length: " + decimalText(contentLength) + "<>" +
                       decimalText(requestBody.size()));
        return false;
    }
    methodName.clear();
    if (!tagContent("methodName", methodName))
        return false; // no method: nothing to carry out
    if (isLoggingEnabled())
        logMessage("Befehl erkannt: " + methodName);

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
    if (isLoggingEnabled())
        logMessage("Fehler: RPC-Befehl unklar! \n" + methodName);
    return false;
}

bool RpcCall::decodeAskItems() {
    traceLine("... Starte decodieren B_Ask ...");
    traceLine("... Starte GetParams ...");
    QList<QByteArray> params;
    const int n = collectParams(params);
    traceLine("... Beende GetParams mit anz =" + decimalText(n));
    bool ok = false;
    if (n == 3) {
        traceLine("... Parameter: {" + params[0] + "}{" + params[1] + "}{" + params[2] + "}");
        ok = true;
        askCount = 0;
        const QList<QByteArray> prompts =
            elementsBetween(params[0], "<value><base64>", "</base64></value>", kMaxItems);
        const QList<QByteArray> names =
            elementsBetween(params[1], "<value><string>", "</string></value>", kMaxItems);
        if (prompts.size() > kMaxItems || names.size() > kMaxItems) {
            if (isLoggingEnabled())
                logMessage("Fehler: askDatas mit mehr als " + decimalText(kMaxItems) +
                           " Einträgen wird abgelehnt.");
            ok = false;
        } else if (names.size() < prompts.size()) {
            if (isLoggingEnabled())
                logMessage("Fehler: askDatas mit " + decimalText(prompts.size()) + " Eingaben, aber nur " +
                           decimalText(names.size()) + " Namen.");
            ok = false;
        }
        for (qsizetype i = 0; ok && i < prompts.size(); ++i) {
            const int k = static_cast<int>(i) + 1;
            askLabels[k] = fromBase64Lenient(prompts[i]);
            askNames[k] = names[i];
            const QByteArray key = "<name>" + names[i] + "</name>";
            const qsizetype at = params[2].indexOf(key);
            if (at < 0) {
                if (isLoggingEnabled())
                    logMessage("Fehler: askDatas: der Name " + names[i] + " fehlt in der Struktur.");
                ok = false;
                break;
            }
            const qsizetype a = params[2].indexOf("<value><base64>", at);
            const qsizetype b = params[2].indexOf("</base64></value>", at);
            const qsizetype memberEnd = params[2].indexOf("</member>", at);
            if (a < 0 || b <= a || (memberEnd >= 0 && memberEnd < b)) {
                if (isLoggingEnabled())
                    logMessage("Fehler: askDatas: zum Namen " + names[i] + " fehlt der base64-Wert.");
                ok = false;
                break;
            }
            askValues[k] = fromBase64Lenient(params[2].mid(a + 15, b - a - 15));
            askCount = k;
        }
        if (!ok)
            askCount = 0;
    }
    traceLine("... Beende decodieren B_Ask ...");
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
    for (int i = 1; i <= askCount && i <= kMaxItems; ++i)
        members += "<member> <name>" + askNames[i] + "</name> <value> <base64>" + toBase64(askValues[i]) +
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

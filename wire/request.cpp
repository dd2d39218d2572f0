/*
 * Builds the XML-RPC calls for a workstation and takes its HTTP answer apart. The body functions
 * nest their pieces from the inside out: value, param, then the methodCall frame. The header
 * states the body's length, so the body must be built first. parseAnswer checks the status line,
 * then walks the XML to the first value under params and hands the reader to ReadValue, which
 * calls itself for the members of a struct. Failures come back as a text in the answer's error.
 */
#include "wire/request.h"

#include "core/constants.h"
#include "wire/base64.h"

#include <QXmlStreamReader>

namespace {
QByteArray Escape(const QByteArray& text) {
    QByteArray out = text;
    // The ampersand goes first; otherwise the one in a fresh "&lt;" would be escaped again, to
    // "&amp;lt;".
    out.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    return out;
}

// Base64 in lines of 76 characters, as the quota filter's library writes it.
QByteArray Base64Lines(const QByteArray& data) {
    const QByteArray b64 = toBase64(data);
    QByteArray out;
    // 100 bytes become 136 characters, written as lines of 76 and 60. Each line ends in a line
    // feed, the last one too.
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + '\n';
    return out;
}

QByteArray Base64Value(const QByteArray& data) {
    return "<value><base64>\n" + Base64Lines(data) + "</base64></value>";
}

QByteArray Body(const QByteArray& method, const QByteArray& params) {
    return "<?xml version='1.0'?>\n<methodCall>\n<methodName>" + method + "</methodName>\n<params>\n" +
           params + "</params>\n</methodCall>\n";
}

QByteArray Param(const QByteArray& value) {
    return "<param>\n" + value + "\n</param>\n";
}
} // namespace

QByteArray callBody(const QByteArray& method) {
    return Body(method, {});
}

QByteArray showDialogBody(const QByteArray& text, bool confirm) {
    return Body("showDialog", Param(Base64Value(text)) + Param(QByteArray("<value><boolean>") +
                                                               (confirm ? "1" : "0") + "</boolean></value>"));
}

// Prompts and names are two arrays matched by position, so both must be filled in the same order;
// the values travel in a struct, keyed by name.
QByteArray askDatasBody(const QList<AskItem>& items) {
    QByteArray labels, names, members;
    for (const AskItem& item : items) {
        labels += Base64Value(item.prompt) + "\n";
        names += "<value><string>" + Escape(item.name) + "</string></value>\n";
        members +=
            "<member>\n<name>" + Escape(item.name) + "</name>\n" + Base64Value(item.value) + "\n</member>\n";
    }
    return Body("askDatas", Param("<value><array><data>\n" + labels + "</data></array></value>") +
                                Param("<value><array><data>\n" + names + "</data></array></value>") +
                                Param("<value><struct>\n" + members + "</struct></value>"));
}

QByteArray makeRequestHeader(const QByteArray& host, qsizetype bodyLength) {
    // bodyLength counts bytes. An HTTP/1.0 request rules out a chunked answer, and parseAnswer
    // takes everything after the header as the body as it stands.
    return "POST /RPC2 HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: bolvander-call/" + kProgramVersion +
           "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(bodyLength) + "\r\n\r\n";
}

namespace {
// Reads one <value> element (the reader stands on its start) into type and text.
bool ReadValue(QXmlStreamReader& xml, QString& type, QByteArray& value,
               QList<QPair<QByteArray, QByteArray>>* members) {
    // XML-RPC treats a value without a type element as a string, so bare text is collected until a
    // type element turns up.
    type = QStringLiteral("string");
    value.clear();
    while (xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isCharacters() && type == QLatin1String("string"))
            value += xml.text().toUtf8();
        if (xml.isEndElement() && xml.name() == QLatin1String("value"))
            return true;
        if (!xml.isStartElement())
            continue;
        type = xml.name().toString();
        if (type == QLatin1String("struct")) {
            if (!members)
                return false;
            QByteArray name;
            // readNextStartElement returns false at an end tag. At the end of a member the loop
            // carries on to the next one; at the end of the struct it stops.
            while (xml.readNextStartElement() ||
                   (xml.isEndElement() && xml.name() == QLatin1String("member"))) {
                if (xml.isEndElement())
                    continue;
                if (xml.name() == QLatin1String("member"))
                    continue;
                if (xml.name() == QLatin1String("name")) {
                    name = xml.readElementText().toUtf8();
                } else if (xml.name() == QLatin1String("value")) {
                    QString memberType;
                    QByteArray memberValue;
                    // The null list makes a struct inside a struct fail, and the whole answer with
                    // it.
                    if (!ReadValue(xml, memberType, memberValue, nullptr))
                        return false;
                    // The name must come before its value in the member. Repeated names stay as
                    // separate entries.
                    members->append({name, memberValue});
                } else {
                    xml.skipCurrentElement();
                }
            }
            // now at </struct>
            continue;
        }
        // A type with child elements, such as an array, puts the reader into its error state; the
        // next readNext gives Invalid and the value is refused.
        const QByteArray text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toUtf8();
        value = type == QLatin1String("base64") ? fromBase64Lenient(text) : text;
    }
    return false;
}
} // namespace

CallAnswer parseAnswer(const QByteArray& reply) {
    CallAnswer answer;
    qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    qsizetype bodyStart = headerEnd + 4;
    const qsizetype lf = reply.indexOf("\n\n");
    // The earlier blank line wins, so that one inside the body is not taken for the header's end.
    // The separator is 4 bytes long with CRLF, 2 with bare line feeds.
    if (lf >= 0 && (headerEnd < 0 || lf < headerEnd)) {
        headerEnd = lf;
        bodyStart = lf + 2;
    }
    if (!reply.startsWith("HTTP/1.") || headerEnd < 0) {
        answer.error = QStringLiteral("Die Antwort ist keine HTTP-Antwort.");
        return answer;
    }
    const QByteArray status = reply.left(reply.indexOf('\n')).trimmed();
    // "HTTP/1.0 200 OK" gives "200" as its second word; a status line without one gives an empty
    // value and is refused as well.
    if (status.split(' ').value(1) != "200") {
        answer.error =
            QStringLiteral("Die Arbeitsstation antwortet mit \"%1\".").arg(QString::fromUtf8(status));
        return answer;
    }
    QXmlStreamReader xml(reply.mid(bodyStart));
    bool inParams = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("fault")) {
            answer.error = QStringLiteral("Die Arbeitsstation meldet einen XML-RPC-Fehler.");
            return answer;
        }
        if (xml.name() == QLatin1String("params"))
            inParams = true;
        // A value counts only once params has begun, and the first one ends the search.
        if (inParams && xml.name() == QLatin1String("value")) {
            if (!ReadValue(xml, answer.type, answer.value, &answer.members))
                break;
            answer.ok = true;
            return answer;
        }
    }
    // Reached when the XML is broken, has no value under params, or holds one that ReadValue
    // refused.
    answer.error = QStringLiteral("Die Antwort ist keine XML-RPC-Antwort.");
    return answer;
}

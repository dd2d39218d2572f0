/*
 * Turns an XML-RPC methodCall document into a call record and builds the HTTP answers to it,
 * searching for literal tags instead of parsing the XML as a tree. The method name is read first
 * and decides what else is looked for: a Base64 text and a flag for showDialog, three parameters
 * for askDatas, nothing more for nop and quitApplication. For the way back, makeResponse or
 * makeAskDatasResponse gives the document and makeReply puts the header from makeReplyHeader in
 * front of it.
 */
#include "rpc/rpccall.h"

#include "core/constants.h"
#include "core/logger.h"
#include "wire/base64.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {
// Logs a line (its text, a callable that builds it, or its parts) when there is a log.
template <typename... Line> void logLine(Logger* log, Line&&... line) {
    if (log)
        log->log(std::forward<Line>(line)...);
}

// Without a log the callable is never run, so the longer texts built from the parameters cost
// nothing then.
template <typename MakeText> void traceLine(Logger* log, MakeText&& makeText) {
    if (log)
        log->trace(std::forward<MakeText>(makeText));
}

// First position of needle in text, ASCII letters compared without regard to case; -1 when absent.
qsizetype indexOfCaseless(const QByteArray& text, QByteArrayView needle) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (needle.isEmpty())
        return 0;
    // Without this check last would lie before begin.
    if (text.size() < needle.size())
        return -1;
    const char* const begin = text.constData();
    // With 20 bytes of text and the 12 of "<methodName>", last is offset 8. No candidate starts
    // beyond it, so at[i] below stays inside the text.
    const char* const last = begin + text.size() - needle.size(); // the last place needle fits
    const char first = needle.front();
    // A letter can occur in two byte values, which one memchr cannot find, so needles that begin
    // with a letter are stepped through byte by byte.
    const bool firstIsLetter = lower(first) != first || (first >= 'a' && first <= 'z');
    for (const char* at = begin; at <= last; ++at) {
        if (!firstIsLetter) {
            // Tags begin with '<': jump to its next occurrence.
            at = static_cast<const char*>(std::memchr(at, first, size_t(last - at) + 1));
            if (!at)
                return -1;
        } else if (lower(*at) != lower(first)) {
            continue;
        }
        qsizetype i = 1;
        while (i < needle.size() && lower(at[i]) == lower(needle[i]))
            ++i;
        if (i == needle.size())
            return at - begin;
    }
    return -1;
}

// Finds the elements opened by open and closed by close one after another,
// from the start of text: the text between each pair.
QList<QByteArray> elementsBetween(const QByteArray& text, const QByteArray& open, const QByteArray& close,
                                  qsizetype limit) {
    QList<QByteArray> found;
    qsizetype pos = 0;
    // Stops at limit + 1 elements: with a limit of 100 a result of 101 tells the caller there were
    // too many, without collecting the rest.
    while (found.size() <= limit) {
        const qsizetype a = text.indexOf(open, pos);
        const qsizetype b = text.indexOf(close, pos);
        // Also ends the scan at a closing tag that comes before the next opening one; what was
        // found up to there is kept.
        if (a < 0 || b < 0 || b <= a)
            break;
        found.append(text.mid(a + open.size(), b - a - open.size()));
        // In "<param>A</param><param>B</param>" the first round has a = 0 and b = 8, takes the one
        // byte at 7 and goes on at 16, the second "<param>".
        pos = b + close.size();
    }
    return found;
}

// An element's opening and closing tags.
struct Tag {
    QByteArrayView open;
    QByteArrayView close;
};
constexpr Tag kMethodNameTag{"<methodName>", "</methodName>"};
constexpr Tag kBase64Tag{"<base64>", "</base64>"};
constexpr Tag kBooleanTag{"<boolean>", "</boolean>"};

// The text of the first element with the tag (in any case) of the document.
bool tagContent(const QByteArray& document, Tag tag, QByteArray& destination, Logger* log) {
    const QByteArrayView open = tag.open;
    const QByteArrayView close = tag.close;
    const qsizetype a = indexOfCaseless(document, open);
    const qsizetype b = indexOfCaseless(document, close);
    // Both tags are searched from the start of the document, so a closing tag in front of the
    // first opening one counts as not found.
    if (a >= 0 && b >= 0 && b > a) {
        destination = document.mid(a + open.size(), b - a - open.size());
        return true;
    }
    logLine(log, "Fehler: Der gesuchte XML-tag\n", open, "\nwurde nicht erkannt");
    return false;
}

// The items of an askDatas call: prompts, names and the struct of values.
bool decodeAskItems(const QByteArray& document, Logger* log, QList<AskItem>& askItems) {
    const auto decimalText = [](qint64 n) { return QByteArray::number(n); };
    traceLine(log, "... Starte decodieren B_Ask ...");
    traceLine(log, "... Starte GetParams ...");
    const QList<QByteArray> params =
        elementsBetween(document, "<param>", "</param>", std::numeric_limits<qsizetype>::max() - 1);
    const qsizetype n = params.size();
    traceLine(log, [&] { return "... Beende GetParams mit anz =" + decimalText(n); });
    bool ok = false;
    // The order of the parameters is fixed: prompts, names, then the struct that holds the values.
    // Any other count fails, with only the trace line above showing it.
    if (n == 3) {
        traceLine(log,
                  [&] { return "... Parameter: {" + params[0] + "}{" + params[1] + "}{" + params[2] + "}"; });
        ok = true;
        const QList<QByteArray> prompts =
            elementsBetween(params[0], "<value><base64>", "</base64></value>", RpcCall::kMaxItems);
        const QList<QByteArray> names =
            elementsBetween(params[1], "<value><string>", "</string></value>", RpcCall::kMaxItems);
        if (prompts.size() > RpcCall::kMaxItems || names.size() > RpcCall::kMaxItems) {
            logLine(log, [&] {
                return "Fehler: askDatas mit mehr als " + decimalText(RpcCall::kMaxItems) +
                       " Einträgen wird abgelehnt.";
            });
            // Each prompt needs the name at its own index; surplus names are ignored, which keeps
            // names[i] in range below.
            ok = false;
        } else if (names.size() < prompts.size()) {
            logLine(log, [&] {
                return "Fehler: askDatas mit " + decimalText(prompts.size()) + " Eingaben, aber nur " +
                       decimalText(names.size()) + " Namen.";
            });
            ok = false;
        }
        QList<AskItem> items;
        for (qsizetype i = 0; ok && i < prompts.size(); ++i) {
            // The name must stand between its tags exactly, case and blanks included. The first
            // match counts, so a name listed twice gets the same value both times.
            const QByteArray key = "<name>" + names[i] + "</name>";
            const qsizetype at = params[2].indexOf(key);
            if (at < 0) {
                logLine(log,
                        [&] { return "Fehler: askDatas: der Name " + names[i] + " fehlt in der Struktur."; });
                ok = false;
                break;
            }
            const qsizetype a = params[2].indexOf("<value><base64>", at);
            const qsizetype b = params[2].indexOf("</base64></value>", at);
            const qsizetype memberEnd = params[2].indexOf("</member>", at);
            // An end of the member before the closing tag means that the value found belongs to a
            // later member; without this test an item could take its neighbour's value. A missing
            // closing tag (b = -1) is caught by b <= a.
            if (a < 0 || b <= a || (memberEnd >= 0 && memberEnd < b)) {
                logLine(log, [&] {
                    return "Fehler: askDatas: zum Namen " + names[i] + " fehlt der base64-Wert.";
                });
                ok = false;
                break;
            }
            // 15 is the length of "<value><base64>": 7 and 8 characters.
            items.append(AskItem{fromBase64Lenient(prompts[i]), names[i],
                                 fromBase64Lenient(params[2].mid(a + 15, b - a - 15))});
        }
        // The caller's list changes only when every item was read. No prompts at all is a valid
        // call with an empty list.
        if (ok)
            askItems = items;
    }
    traceLine(log, "... Beende decodieren B_Ask ...");
    return ok;
}
} // namespace

bool RpcCall::decode(const QByteArray& document, Logger* log, RpcCall& call) {
    RpcCall decoded;
    if (!tagContent(document, kMethodNameTag, decoded.methodName, log))
        return false; // no method: nothing to carry out
    logLine(log, "Befehl erkannt: ", decoded.methodName);

    bool ok = false;
    if (decoded.methodName == "showDialog") {
        QByteArray text;
        if (!tagContent(document, kBase64Tag, text, log))
            return false;
        // The result is not needed: without the tag confirmFlag stays empty and the check below
        // rejects the call.
        tagContent(document, kBooleanTag, decoded.confirmFlag, log);
        decoded.dialogText = fromBase64Lenient(text);
        ok = decoded.confirmFlag == "0" || decoded.confirmFlag == "1";
    } else if (decoded.methodName == "quitApplication" || decoded.methodName == "nop") {
        ok = true;
    } else if (decoded.methodName == "askDatas") {
        ok = decodeAskItems(document, log, decoded.askItems);
    } else {
        logLine(log, [&] { return "Fehler: RPC-Befehl unklar! \n" + decoded.methodName; });
    }
    if (ok) {
        // The fresh record has no peer yet; without this line the move would wipe the one already
        // in call.
        decoded.peerAddress = call.peerAddress;
        call = std::move(decoded);
    }
    return ok;
}

// A type name other than these four leaves the value element empty.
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
    // first() needs a count no larger than the list, hence the min.
    for (const AskItem& item : askItems.first(std::min<qsizetype>(askItems.size(), kMaxItems)))
        members += "<member> <name>" + item.name + "</name> <value> <base64>" + toBase64(item.value) +
                   "</base64> </value> </member>";
    return "<?xml version=\"1.0\"?> <methodResponse><params> <param> <value> <struct>" + members +
           "</struct> </value> </param> </params> </methodResponse>";
}

QByteArray RpcCall::makeReply(const QByteArray& document) {
    QByteArray reply = makeReplyHeader(static_cast<qint32>(document.size()), document.size());
    reply.append(document);
    return reply;
}

// bodyLength is only announced in the header, while room only reserves memory, so that makeReply
// can append the document without a second allocation.
QByteArray RpcCall::makeReplyHeader(qint32 bodyLength, qsizetype room) {
    QByteArray header;
    header.reserve(100 + room);
    header.append("HTTP/1.0 200 OK\nServer: Bolvander ")
        .append(kProgramVersion)
        .append("\nDate: today\nContent-Type: text/xml\nContent-Length: ")
        .append(QByteArray::number(bodyLength))
        .append("\n\n");
    return header;
}

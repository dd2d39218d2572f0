/*
 * Turns raw bytes into text that is fit to print, by decoding them as UTF-8 one sequence at a
 * time. visibleText walks the bytes and asks decodeUtf8 for the code point at each position.
 * Printable sequences are left to gather into a run, and anything else ends the run and is written
 * as an escape. The QString overload takes the same path by way of UTF-8.
 */
#include "tools/visibletext.h"

#include <utility>

namespace {
void appendEscape(QString& out, const char* prefix, char32_t code, int digits) {
    out +=
        QLatin1String(prefix) + QString::number(quint32(code), 16).rightJustified(digits, QLatin1Char('0'));
}

// The code point of the UTF-8 sequence at bytes[at] and its length; length 0
// for a byte that starts no valid sequence (overlong forms and surrogates
// included).
std::pair<char32_t, qsizetype> decodeUtf8(QByteArrayView bytes, qsizetype at) {
    // A plain char may be signed; as uchar, a byte such as 0xC3 compares as 195 and not as a
    // negative number.
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    qsizetype length = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return {0, 0};
    }
    // Checked before the loop reads on, so a sequence cut off at the end of the input is not read
    // past it.
    if (at + length > bytes.size())
        return {0, 0};
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0, 0};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest code of each length rules out overlong forms: C0 80 decodes to 0, below 0x80.
    // ED A0 80 gives 0xD800, a surrogate.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

bool isShownAsCodePoint(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}
} // namespace

QString visibleText(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    qsizetype plainFrom = 0; // printable text since the last escape, copied in one piece
    const auto copyPlain = [&](qsizetype to) {
        out += QString::fromUtf8(bytes.sliced(plainFrom, to - plainFrom));
    };
    for (qsizetype at = 0; at < bytes.size();) {
        const auto [code, length] = decodeUtf8(bytes, at);
        const bool printable = length > 0 && code >= 0x20 && code != 0x7F && !isShownAsCodePoint(code);
        if (printable) {
            at += length;
            continue;
        }
        copyPlain(at);
        if (length == 0)
            appendEscape(out, "\\x", uchar(bytes[at]), 2);
        else if (code == '\t')
            out += QLatin1String("\\t");
        else if (code == '\n')
            out += QLatin1String("\\n");
        else if (code == '\r')
            out += QLatin1String("\\r");
        else
            appendEscape(out, code < 0x80 ? "\\x" : "\\u", code, code < 0x80 ? 2 : 4);
        // An invalid byte is passed alone, so the next one is judged afresh: 'a', 0xC3, 'b' gives
        // a\xc3b.
        at += length > 0 ? length : 1;
        plainFrom = at;
    }
    copyPlain(bytes.size());
    return out;
}

QString visibleText(const QString& text) {
    return visibleText(QByteArrayView(text.toUtf8()));
}

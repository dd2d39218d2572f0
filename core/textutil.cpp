/*
 * Reads addresses, numbers and pieces of messages from text, and answers input that does not fit
 * with an empty value, false or the caller's default. The configuration check and the peer check
 * both go through ipv4Value, so they agree on what an address is. Amounts pass from
 * normalizeDecimal through parseStrictDouble to parseHundredths, which rounds them to whole
 * hundredths. The functions keep no state between calls.
 */
#include "core/textutil.h"

#include <QStringList>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>

QByteArray trimControlChars(const QByteArray& text) {
    return trimControlChars(QByteArrayView(text)).toByteArray();
}

// The result points into the caller's bytes and is valid only as long as they are. A text of
// nothing but blanks and control characters gives an empty view.
QByteArrayView trimControlChars(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the UTF-8
    // bytes of an umlaut would be trimmed.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

QString trimControlChars(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

namespace {
// The address as a number, read as the configuration's addresses are checked:
// after trimming only digits and points, exactly three points, four decimal
// parts of at most 255 each, leading zeros allowed (010 is ten). Nothing for
// any other text.
std::optional<quint32> ipv4Value(const QString& text) {
    const QString s = trimControlChars(text);
    for (const QChar c : s) {
        // isDigit also accepts the digits of other scripts, hence the limit to ASCII.
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.'))
            return std::nullopt;
    }
    if (s.count(QLatin1Char('.')) != 3)
        return std::nullopt;
    quint32 value = 0;
    for (const QString& part : s.split(QLatin1Char('.'))) {
        qsizetype first = 0;
        while (first < part.size() - 1 && part[first] == QLatin1Char('0'))
            ++first; // leading zeros are allowed: 010.001.0.9 passes
        const QString digits = part.mid(first);
        // 256 stands for a bad part and fails the next test: an empty one, as in "10..0.1", or one
        // of more than three digits after its leading zeros.
        const int n = digits.isEmpty() || digits.size() > 3 ? 256 : digits.toInt();
        if (n > 255)
            return std::nullopt;
        value = (value << 8) | quint32(n);
    }
    return value;
}

const QChar kListSeparator = QLatin1Char(',');

QStringList ListEntries(const QString& value) {
    QStringList entries = value.split(kListSeparator);
    for (QString& entry : entries)
        entry = entry.trimmed();
    return entries;
}
} // namespace

bool isValidIPv4(const QString& text) {
    return ipv4Value(text).has_value();
}

bool isValidAddressList(const QString& value) {
    if (!value.contains(kListSeparator))
        return isValidIPv4(value);
    const QStringList entries = ListEntries(value);
    return std::all_of(entries.begin(), entries.end(),
                       [](const QString& entry) { return !entry.isEmpty() && isValidIPv4(entry); });
}

bool isAddressAdmitted(const QString& peer, const QString& value) {
    if (value == QLatin1String("*"))
        return true;
    // Addresses are compared as numbers: "010.0.0.1" is the peer 10.0.0.1.
    const std::optional<quint32> peerValue = ipv4Value(peer);
    // This return is needed: two empty optionals compare equal, so an unreadable peer would
    // otherwise match an unreadable entry.
    if (!peerValue)
        return false;
    const QStringList entries = value.contains(kListSeparator) ? ListEntries(value) : QStringList{value};
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QString& entry) { return ipv4Value(entry) == peerValue; });
}

QByteArray normalizeDecimal(const QByteArray& text) {
    if (text.contains('.'))
        return text;
    QByteArray result = text;
    // Just the first comma is changed, and none if there is a point: "2,50" becomes "2.50", while
    // "1.234,50" stays as it is and is later refused by parseStrictDouble.
    const qsizetype comma = result.indexOf(',');
    if (comma >= 0)
        result[comma] = '.';
    return result;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

qint64 parseConfigInteger(const QByteArray& text, qint64 def) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    qint64 value = 0;
    if (i < text.size() && (text[i] == '$' || (text.mid(i, 2).toLower() == "0x"))) {
        i += text[i] == '$' ? 1 : 2;
        const qsizetype digits = text.size() - i;
        if (digits < 1 || digits > 8)
            return def;
        quint32 u = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return def;
            u = u * 16 + static_cast<quint32>(d);
        }
        // "$FFFFFFFF" gives -1, which a cast to quint32 turns back into 0xFFFFFFFF.
        value = static_cast<qint32>(u); // hexadecimal wraps into 32 bits, as colours need
    } else {
        if (i >= text.size())
            return def;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return def;
            value = value * 10 + (text[i] - '0');
            // The limit is one above the largest qint32 so that "-2147483648" gets through; the
            // same number without the minus fails the range test at the end. Testing at each digit
            // keeps value from overflowing.
            if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
                return def;
        }
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return def;
    return value;
}

bool parseStrictDouble(const QByteArray& text, double& value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok); // locale independent
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool parseHundredths(const QByteArray& text, qint32& hundredths) {
    double units = 0;
    if (!parseStrictDouble(normalizeDecimal(text), units))
        return false;
    const double scaled = units * 100.0;
    // A finite number can overflow here: "1e308" times 100 is infinite.
    if (!std::isfinite(scaled))
        return false;
    const int oldMode = std::fegetround();
    // nearbyint follows the thread's rounding mode, so it is set for this one call and then put
    // back. Halves go to the even neighbour: 0.125 gives 12 and 0.375 gives 38.
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(scaled);
    std::fesetround(oldMode);
    // Must come before the cast, which is undefined for a value outside qint32. The largest amount
    // that passes is 21474836.47.
    if (rounded < double(std::numeric_limits<qint32>::min()) ||
        rounded > double(std::numeric_limits<qint32>::max()))
        return false;
    hundredths = static_cast<qint32>(rounded);
    return true;
}

QByteArray textBetween(const QByteArray& text, const QByteArray& start, const QByteArray& end) {
    if (start.isEmpty() || text.isEmpty())
        return {};
    const qsizetype s = text.indexOf(start);
    if (s < 0)
        return {};
    const QByteArray rest = text.mid(s + start.size());
    const qsizetype e = end.isEmpty() ? -1 : rest.indexOf(end);
    // A missing end marker gives everything after start: "a=1;b" with "=" and "#" yields "1;b".
    return e < 0 ? rest : rest.left(e);
}

QByteArray textBetweenStrict(const QByteArray& text, const QByteArray& start, const QByteArray& end) {
    if (end.isEmpty() || start.isEmpty() || text.isEmpty())
        return {};
    const qsizetype s = text.indexOf(start);
    if (s < 0)
        return {};
    const QByteArray rest = text.mid(s + start.size());
    const qsizetype e = rest.indexOf(end);
    // A missing end marker gives nothing here. FindAmount relies on that: the empty result makes
    // it try the default unit word.
    return e < 0 ? QByteArray() : rest.left(e);
}

QByteArray joinLines(const QByteArray& data) {
    QByteArray text;
    // One byte more than the input is enough, since only a last line without an end gains one.
    text.reserve(data.size() + 1);
    qsizetype i = 0;
    while (i < data.size()) {
        qsizetype end = i;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        text += data.mid(i, end - i);
        text += '\n';
        // "\r\n" counts as one line end: "a\r\nb\rc" becomes "a\nb\nc\n".
        if (end + 1 < data.size() && data[end] == '\r' && data[end + 1] == '\n')
            ++end;
        i = end + 1;
    }
    return text;
}

/*
 * Encodes through Qt and decodes by hand, collecting six bits per character and writing three
 * bytes for every four.
 */
#include "wire/base64.h"

QByteArray toBase64(const QByteArray& text) {
    return text.toBase64();
}

QByteArray fromBase64Lenient(const QByteArray& text) {
    // An upper bound, cut to the real length at the end: 7 characters reserve 8 bytes and decode
    // to 5.
    QByteArray out(text.size() * 3 / 4 + 3, Qt::Uninitialized);
    char* dest = out.data();
    quint32 bits = 0;
    int count = 0;
    for (const char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else if (ch == '=')
            break;
        else
            continue;
        bits = (bits << 6) | static_cast<quint32>(v);
        if (++count == 4) {
            *dest++ = static_cast<char>((bits >> 16) & 0xFF);
            *dest++ = static_cast<char>((bits >> 8) & 0xFF);
            *dest++ = static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // Two left-over characters carry 12 bits, one byte and 4 bits dropped; three carry 18, two
    // bytes and 2 bits dropped. A single one is too short for a byte.
    if (count == 2) {
        *dest++ = static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        *dest++ = static_cast<char>((bits >> 10) & 0xFF);
        *dest++ = static_cast<char>((bits >> 2) & 0xFF);
    }
    out.truncate(dest - out.data());
    return out;
}

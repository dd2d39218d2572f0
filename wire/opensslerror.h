#pragma once

#include <QString>

#include <openssl/err.h>

// The oldest error OpenSSL queued for the last call, as text for the
// administrator (empty when there is none). The queue is emptied, so that the
// next call's result is judged on its own. Header only: both ends link
// OpenSSL themselves, the wire library does not.
inline QString takeOpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

#pragma once

#include <QByteArray>

// Base64 with the standard alphabet, "=" padding and no line breaks.
QByteArray toBase64(const QByteArray& text);

// Lenient Base64 decoding: bytes outside the alphabet (line breaks, blanks) are
// skipped, the first "=" ends the data, input cut short decodes what it has.
// Never fails.
QByteArray fromBase64Lenient(const QByteArray& text);

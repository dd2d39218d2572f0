#pragma once

#include <QByteArray>
#include <QString>

// Text helpers shared by start-up, the balance file and the message-text analysis.
// All positions and lengths count bytes.

// Removes leading and trailing bytes with codes 0 to 32.
QByteArray trimControlChars(const QByteArray& text);
QByteArrayView trimControlChars(QByteArrayView text);
QString trimControlChars(const QString& text);

// True for dotted IPv4 text: after trimming only digits and points, exactly
// three points, four parts of at most 255 each (leading zeros allowed).
bool isValidIPv4(const QString& text);

// The accepted print-server addresses: one address, "*" for any, or several
// addresses separated by commas with optional blanks ("10.1.0.5, 10.1.0.6").
// A value without a comma is one address, checked by isValidIPv4 alone; a list
// is valid when every entry is.
bool isValidAddressList(const QString& value);
// Whether a peer's address is admitted by such a value: "*" admits every
// peer, one address the peer with the same address, a list any of its
// entries. Addresses are compared as numbers, each read as isValidIPv4 reads
// it: "010.0.0.1" admits the peer 10.0.0.1. An entry that is no valid address
// admits nobody.
bool isAddressAdmitted(const QString& peer, const QString& value);

// Number conversions use "." as decimal separator whatever the locale: a text
// with a "." is returned unchanged, otherwise its first "," becomes ".".
QByteArray normalizeDecimal(const QByteArray& text);

// Integer conversion of the configuration file: optional sign, decimal digits,
// or "$"/"0x" followed by up to eight hexadecimal digits. Anything else, or a
// decimal value outside 32 bits, gives def.
qint64 parseConfigInteger(const QByteArray& text, qint64 def);

// Strict decimal floating-point syntax: optional sign, digits with at most one
// point, optional exponent. No blanks, no other characters.
bool parseStrictDouble(const QByteArray& text, double& value);

// The one conversion of a credit amount in units into hundredths: the text is
// passed through normalizeDecimal, converted strictly, multiplied by 100 and
// rounded to the nearest integer (ties to even). Fails, leaving hundredths
// unchanged, when the text does not convert or the result does not fit a
// 32-bit signed integer.
bool parseHundredths(const QByteArray& text, qint32& hundredths);

// Text after the first start marker up to the first end marker after it; the
// whole rest when the end marker is empty or absent; empty when the text or the
// start marker is empty or the start marker is absent.
QByteArray textBetween(const QByteArray& text, const QByteArray& start, const QByteArray& end);

// Like textBetween, but empty when the end marker is empty or absent.
QByteArray textBetweenStrict(const QByteArray& text, const QByteArray& start, const QByteArray& end);

// The text's lines (ending at LF, CR or CR LF), each followed by one line feed.
QByteArray joinLines(const QByteArray& data);

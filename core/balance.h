#pragma once

#include <QByteArray>
#include <QString>

// Reads the credit from the text of a balance file: the amount between
// "Account balance :" and "Total paid". On success sets DruckQuota (hundredths)
// and returns true; an amount that is missing, does not convert or does not
// fit 32 bits in hundredths leaves DruckQuota unchanged and returns false.
bool ParseBalance(const QByteArray& text);

// A text file's lines, each followed by one line feed (lines end at LF, CR or
// CR LF). Returns false when the file cannot be read.
bool ReadFileLines(const QString& path, QByteArray& text);

#pragma once

#include <QByteArray>
#include <QString>

// Reads the credit from the text of a balance file: the amount between
// "Account balance :" and "Total paid". On success sets DruckQuota (hundredths)
// and returns true; an amount that is missing, does not convert or does not
// fit 32 bits in hundredths leaves DruckQuota unchanged and returns false.
bool parseBalance(const QByteArray& text);

// Why a text file was not read.
enum class FileProblem { None, Missing, NotRegular, Unreadable };

// The most bytes of a text file that are read; the rest is ignored.
inline constexpr qsizetype kMaxTextFileBytes = 64 * 1024;

// A text file's lines, each followed by one line feed (lines end at LF, CR or
// CR LF), from at most its first kMaxTextFileBytes. Only a regular file is
// read, and opening never blocks: a FIFO, a device or a directory is refused.
// Returns false when the file cannot be read, with the reason in problem.
bool readTextFile(const QString& path, QByteArray& text, FileProblem* problem = nullptr);

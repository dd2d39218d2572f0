#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The credit in a balance file's text, in hundredths: the amount between
// "Account balance :" and "Total paid". Nothing when the amount is missing,
// does not convert or does not fit 32 bits in hundredths.
std::optional<qint32> parseBalance(const QByteArray& text);

// Why a text file was not read.
// Directory: the path names a folder, which counts as no file.
enum class FileProblem { None, Missing, Directory, NotRegular, Unreadable };

// The most bytes of a text file that are read; the rest is ignored.
inline constexpr qsizetype kMaxTextFileBytes = 64 * 1024;

// A text file's lines, each followed by one line feed (lines end at LF, CR or
// CR LF), from at most its first kMaxTextFileBytes. Only a regular file is
// read, and opening never blocks: a FIFO, a device or a directory is refused.
// Returns false when the file cannot be read, with the reason in problem.
bool readTextFile(const QString& path, QByteArray& text, FileProblem* problem = nullptr);

#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Files named by the configuration (the configuration itself, the balance
// file, the log) are opened only through these functions: opening never blocks
// and only a regular file is kept, so a FIFO without a writer, a device or a
// directory can never stall or flood the program.
//
// What goes wrong is an error number: the system's (errno), or one of the two
// below; 0 is none. systemErrorText gives each its reason in German.

// The path names a FIFO, a device or a socket.
constexpr int kNotRegularFile = -1;
// The path names a directory where a file was to be read.
constexpr int kDirectoryNotFile = -2;

// The reason for a failed file operation, in German.
QString systemErrorText(int error);
// The error says that nothing is at the path (or a folder on the way is missing).
bool isMissingFileError(int error);

// Opens path with flags (O_NONBLOCK, O_CLOEXEC and O_NOCTTY are added; mode
// for O_CREAT) and keeps it only when it is a regular file. Returns the
// descriptor, or -1 with the reason in error; info receives the file's status.
int openRegularFile(const QString& path, int flags, int& error, struct stat* info = nullptr,
                    mode_t mode = 0666);

// Reads at most maxBytes from the start of the regular file at path; the
// rest is ignored. Returns 0 or the error.
int readRegularFile(const QString& path, qsizetype maxBytes, QByteArray& data);

// The most bytes of a text file that are read; the rest is ignored.
inline constexpr qsizetype kMaxTextFileBytes = 64 * 1024;

// A text file's lines, each followed by one line feed (lines end at LF, CR or
// CR LF), from at most its first kMaxTextFileBytes. Returns false when the file
// cannot be read, with the reason in error when given.
bool readTextFile(const QString& path, QByteArray& text, int* error = nullptr);

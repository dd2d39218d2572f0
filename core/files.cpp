/*
 * Opens and reads regular files and words error numbers in German. readTextFile calls
 * readRegularFile, which gets its descriptor from openRegularFile, and the reason for a failure
 * travels back up as a number. The caller's data is assigned only after success, so a failed read
 * leaves it unchanged.
 */
#include "core/files.h"

#include "core/textutil.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QString systemErrorText(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("Datei oder Verzeichnis nicht gefunden");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung");
    case EISDIR:
        return QStringLiteral("Ist ein Verzeichnis");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Kein Speicherplatz mehr auf dem Gerät");
    case EROFS:
        return QStringLiteral("Das Dateisystem ist nur lesbar");
    // Both are negative, so they cannot collide with errno values, which are positive.
    case kNotRegularFile:
    case kDirectoryNotFile:
        return QStringLiteral("Keine reguläre Datei");
    default:
        return QStringLiteral("Systemfehler ") + QString::number(error);
    }
}

bool isMissingFileError(int error) {
    return error == ENOENT || error == ENOTDIR;
}

int openRegularFile(const QString& path, int flags, int& error, struct stat* info, mode_t mode) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat status {};
    // Checking the open descriptor, not the path, makes sure that the file tested is the one
    // returned. A directory gets this far only when opened for reading; for writing, open itself
    // fails with EISDIR.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? kDirectoryNotFile : kNotRegularFile;
        ::close(fd);
        return -1;
    }
    if (info)
        *info = status;
    error = 0;
    return fd;
}

int readRegularFile(const QString& path, qsizetype maxBytes, QByteArray& data) {
    int error = 0;
    const int fd = openRegularFile(path, O_RDONLY, error);
    if (fd < 0)
        return error;
    QByteArray buffer(maxBytes, Qt::Uninitialized);
    qsizetype filled = 0;
    // One read may deliver less than asked, so this goes on until the buffer is full or read
    // returns 0 at the end of the file.
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + filled, size_t(buffer.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (error == 0) {
        // Cuts off the uninitialized tail when the file is shorter than maxBytes.
        buffer.truncate(filled);
        data = buffer;
    }
    return error;
}

bool readTextFile(const QString& path, QByteArray& text, int* error) {
    QByteArray data;
    const int found = readRegularFile(path, kMaxTextFileBytes, data);
    if (found == 0)
        text = joinLines(data);
    if (error)
        *error = found;
    return found == 0;
}

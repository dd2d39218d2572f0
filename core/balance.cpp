#include "core/balance.h"

#include "core/textutil.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<qint32> parseBalance(const QByteArray& text) {
    const QByteArray amount = trimControlChars(textBetween(text, "Account balance :", "Total paid"));
    if (amount.isEmpty())
        return std::nullopt;
    qint32 hundredths = 0;
    if (!parseHundredths(amount, hundredths))
        return std::nullopt;
    return hundredths;
}

bool readTextFile(const QString& path, QByteArray& text, FileProblem* problem) {
    FileProblem found = FileProblem::None;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    if (fd < 0) {
        found = errno == ENOENT || errno == ENOTDIR ? FileProblem::Missing : FileProblem::Unreadable;
    } else if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A FIFO, a device or a directory is never read.
        found = S_ISDIR(info.st_mode) ? FileProblem::Directory : FileProblem::NotRegular;
    } else {
        QByteArray data(kMaxTextFileBytes, Qt::Uninitialized);
        qsizetype filled = 0;
        while (filled < data.size()) {
            const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                found = FileProblem::Unreadable;
            if (n <= 0)
                break;
            filled += n;
        }
        data.truncate(filled);
        if (found == FileProblem::None)
            text = joinLines(data);
    }
    if (fd >= 0)
        ::close(fd);
    if (problem)
        *problem = found;
    return found == FileProblem::None;
}

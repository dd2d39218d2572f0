#include "core/balance.h"

#include "core/settings.h"
#include "core/textutil.h"

#include <QFile>

bool ParseBalance(const QByteArray& text) {
    const QByteArray amount = TrimControl(TextBetween(text, "Account balance :", "Total paid"));
    if (amount.isEmpty())
        return false;
    qint32 hundredths = 0;
    if (!ConvertAmount(amount, hundredths))
        return false;
    DruckQuota = hundredths;
    return true;
}

bool ReadFileLines(const QString& path, QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    text.clear();
    text.reserve(data.size() + 1);
    qsizetype i = 0;
    while (i < data.size()) {
        qsizetype end = i;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        text += data.mid(i, end - i);
        text += '\n';
        if (end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n')
            ++end;
        i = end + 1;
    }
    return true;
}

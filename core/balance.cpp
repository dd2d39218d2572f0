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
    text = JoinLines(file.readAll());
    return true;
}

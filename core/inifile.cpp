#include "core/inifile.h"

#include "core/textutil.h"

#include <QFile>

IniFile IniFile::FromBytes(const QByteArray& data) {
    IniFile ini;
    QString section;
    const QList<QByteArray> lines = data.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close > 0)
                section = QString::fromUtf8(line.mid(1, close - 1).trimmed());
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq).trimmed());
        ini.values_.insert(MakeKey(section, key), line.mid(eq + 1).trimmed());
    }
    return ini;
}

bool IniFile::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *this = FromBytes(file.readAll());
    return true;
}

QString IniFile::MakeKey(const QString& section, const QString& key) {
    return section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const auto it = values_.constFind(MakeKey(section, key));
    return it == values_.constEnd() ? def : QString::fromUtf8(*it);
}

qint64 IniFile::ReadInteger(const QString& section, const QString& key, qint64 def) const {
    const auto it = values_.constFind(MakeKey(section, key));
    if (it == values_.constEnd())
        return def;
    return StrToIntDef(*it, def);
}

bool IniFile::ReadBool(const QString& section, const QString& key) const {
    return (ReadInteger(section, key, 0) & 0xFF) != 0;
}

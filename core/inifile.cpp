/*
 * Parses configuration bytes into one hash keyed by section and key together, and answers lookups
 * from it. fromBytes fills the hash, load replaces the whole object with a file's contents, and
 * the readers build the same combined key through makeKey. Keys before the first section line
 * belong to the section with the empty name.
 */
#include "core/inifile.h"

#include "core/textutil.h"

#include <QFile>

IniFile IniFile::fromBytes(const QByteArray& data) {
    IniFile ini;
    QString section;
    const QList<QByteArray> lines = data.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // Without a closing bracket the line is dropped and the previous section stays in
            // force.
            if (close > 0)
                section = QString::fromUtf8(line.mid(1, close - 1).trimmed());
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Skips lines with no '=' or with nothing before it. Only the first '=' separates, so
        // "a=b=c" gives "a" the value "b=c".
        if (eq <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq).trimmed());
        ini.m_values.insert(makeKey(section, key), line.mid(eq + 1).trimmed());
    }
    return ini;
}

bool IniFile::load(const QString& path) {
    QFile file(path);
    // When the file cannot be opened, the values already held are kept.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *this = fromBytes(file.readAll());
    return true;
}

QString IniFile::makeKey(const QString& section, const QString& key) {
    // Parsed names cannot contain a line feed, so "ab" + "c" and "a" + "bc" stay distinct.
    return section.toCaseFolded() + QLatin1Char('\n') + key.toCaseFolded();
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const auto it = m_values.constFind(makeKey(section, key));
    return it == m_values.constEnd() ? def : QString::fromUtf8(*it);
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return m_values.contains(makeKey(section, key));
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 def) const {
    const auto it = m_values.constFind(makeKey(section, key));
    if (it == m_values.constEnd())
        return def;
    return parseConfigInteger(*it, def);
}

bool IniFile::readBool(const QString& section, const QString& key) const {
    // 256 therefore reads as off, while -1 reads as on.
    return (readInteger(section, key, 0) & 0xFF) != 0;
}

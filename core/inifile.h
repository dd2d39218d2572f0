#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Reader for the configuration file: section lines "[name]" and key lines
// "key=value"; lines starting with ';' or '#' are comments; blanks around key
// and value are trimmed; section and key names compare without regard to case;
// of two equal keys in one section the last one wins. Values are kept as the
// bytes of the file (UTF-8).
class IniFile {
public:
    IniFile() = default;
    static IniFile fromBytes(const QByteArray& data);
    bool load(const QString& path);

    QString readString(const QString& section, const QString& key, const QString& def) const;
    // The key is in the file (with any value, also an empty one).
    bool contains(const QString& section, const QString& key) const;
    // Integer conversion that also accepts "$" or "0x" hexadecimal; a missing key
    // or a value that does not convert gives def.
    qint64 readInteger(const QString& section, const QString& key, qint64 def) const;
    // Integer with default 0; on when the lowest eight bits are not all zero.
    bool readBool(const QString& section, const QString& key) const;

private:
    static QString makeKey(const QString& section, const QString& key);
    QHash<QString, QByteArray> m_values;
};

/*
 * Turns bolvander.cfg into one Settings value. load finds out whether the file is there and can be
 * opened, then has fromIni read it key by key, with a default for keys left out and for several
 * values that do not pass their check. Messages for the log are collected as text, since the log's
 * own path is among the values being read. Without a readable file fromIni is skipped, so its key
 * defaults do not apply.
 */
#include "core/settings.h"

#include "core/constants.h"
#include "core/files.h"
#include "core/inifile.h"
#include "core/textutil.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

QString executableDirectory() {
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (target.isEmpty() || !target.startsWith(QLatin1Char('/')))
        return {};
    // The slash stays because file names are appended directly: "/opt/app/prog" gives "/opt/app/".
    return target.left(target.lastIndexOf(QLatin1Char('/')) + 1);
}

QString expandHome(const QString& path) {
    // mid(1) drops just the tilde: with HOME=/home/u, "~/a.log" becomes "/home/u/a.log". A text
    // such as "~name/a.log" is returned unchanged.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QString::fromLocal8Bit(qgetenv("HOME")) + path.mid(1);
    return path;
}

static const QString kProgramm = QStringLiteral("Programm");
static const QString kDesktop = QStringLiteral("Desktop");

Settings Settings::fromIni(const IniFile& ini, const QString& programDirectory, QByteArray& configMessage) {
    Settings s;
    s.programDirectory = programDirectory;
    s.configFilePath = programDirectory + QStringLiteral("bolvander.cfg");
    const QString ip =
        ini.readString(kProgramm, QStringLiteral("ClientIP"), QString::fromLatin1(kDefaultPrintServerIP));
    s.allowedPeerAddress = ip;
    if (!isValidAddressList(ip)) {
        configMessage +=
            "Fehler: Client IP ungültig: " + ip.toUtf8() + ", setze auf " + kDefaultPrintServerIP + "\n";
        s.allowedPeerAddress = QString::fromLatin1(kDefaultPrintServerIP);
    }

    s.port = static_cast<qint32>(ini.readInteger(kProgramm, QStringLiteral("Port"), kDefaultPort));
    if (s.port < 1 || s.port > 65535)
        s.port = kDefaultPort;

    qint32 warning = 200;
    // Comma and point both work: "1,5" gives 150. A text with anything after the number, such as
    // "2 EUR", falls back to 200.
    if (!parseHundredths(
            ini.readString(kProgramm, QStringLiteral("poorman"), QStringLiteral("2.00")).toUtf8(), warning))
        warning = 200;
    s.lowCreditThresholdHundredths = warning;

    s.balanceFilePath = expandHome(ini.readString(kProgramm, QStringLiteral("Balance Datei"), QString()));

    s.debugEnabled = ini.readBool(kProgramm, QStringLiteral("debug"));
    s.logFilePath = expandHome(ini.readString(kProgramm, QStringLiteral("logDatei"), QString()));
    s.logMaxMB =
        static_cast<qint32>(ini.readInteger(kProgramm, QStringLiteral("logMaxMB"), kDefaultLogMaxMB));
    if (s.logMaxMB < 0 || s.logMaxMB > 1024 * 1024)
        s.logMaxMB = kDefaultLogMaxMB;

    s.tlsCertificateFile = expandHome(ini.readString(kProgramm, QStringLiteral("TLSZertifikat"), QString()));
    s.tlsKeyFile = expandHome(ini.readString(kProgramm, QStringLiteral("TLSSchluessel"), QString()));
    s.tlsClientCaFile = expandHome(ini.readString(kProgramm, QStringLiteral("TLSClientCA"), QString()));

    s.creditUnitName =
        ini.readString(kProgramm, QStringLiteral("GHE-String"), QStringLiteral("Guthabeneinheiten"));
    s.offerYesToAll = ini.readBool(kProgramm, QStringLiteral("AlleErlauben"));
    // The low byte alone decides: 256 turns the notifications off, 257 and -1 turn them on.
    s.notificationsEnabled = (ini.readInteger(kProgramm, QStringLiteral("Benachrichtigung"), 1) & 0xFF) != 0;
    // A text the configuration leaves out is the program's own, in the user's language.
    const auto noticeText = [&](const char* key) -> std::optional<QString> {
        const QString name = QString::fromLatin1(key);
        // The key's presence decides, not its text: an empty string from readString is returned as
        // a configured text, and nullopt alone stands for a missing key.
        if (!ini.contains(kProgramm, name))
            return std::nullopt;
        return ini.readString(kProgramm, name, QString());
    };
    // The texts are matched by position, so their order must follow the members of NoticeTexts.
    s.noticeTexts = {noticeText("Benachrichtigung-Gering-Titel"), noticeText("Benachrichtigung-Gering-Text"),
                     noticeText("Benachrichtigung-Ausgeschoepft-Titel"),
                     noticeText("Benachrichtigung-Ausgeschoepft-Text")};
    const QString language =
        ini.readString(kProgramm, QStringLiteral("Sprache"), QStringLiteral("de")).trimmed();
    if (language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) {
        s.language = Language::English;
    } else if (language.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        s.language = Language::Session;
    } else if (language.compare(QLatin1String("de"), Qt::CaseInsensitive) != 0) {
        // s.language keeps the German it was constructed with, so an unknown value needs a message
        // but no assignment.
        configMessage += "Fehler: Sprache ungültig: " + language.toUtf8() + ", setze auf de\n";
    }
    s.okIconFile = ini.readString(kProgramm, QStringLiteral("Icon-Datei-Gruen"), QString());
    s.lowIconFile = ini.readString(kProgramm, QStringLiteral("Icon-Datei-Gelb"), QString());
    s.usedUpIconFile = ini.readString(kProgramm, QStringLiteral("Icon-Datei-Rot"), QString());

    s.offerInfoWindowEntry = ini.readBool(kDesktop, QStringLiteral("Menue"));
    s.infoWindowMode = static_cast<InfoWindowMode>(ini.readInteger(kDesktop, QStringLiteral("Info"), 0));
    s.infoWindowX = static_cast<qint32>(ini.readInteger(kDesktop, QStringLiteral("XPos"), -10));
    s.infoWindowY = static_cast<qint32>(ini.readInteger(kDesktop, QStringLiteral("YPos"), 10));
    const QString textColour = ini.readString(kDesktop, QStringLiteral("FontFarbe"), QString());
    // The bytes run blue, green, red: 0x00FFFF is full green and red, which makes yellow, and
    // 0x0000FF is red.
    s.okBackgroundBgr = static_cast<quint32>(ini.readInteger(kDesktop, QStringLiteral("gruen"), 0x008000));
    s.lowBackgroundBgr = static_cast<quint32>(ini.readInteger(kDesktop, QStringLiteral("gelb"), 0x00FFFF));
    s.usedUpBackgroundBgr = static_cast<quint32>(ini.readInteger(kDesktop, QStringLiteral("rot"), 0x0000FF));

    s.textColourBgr = textColourFromText(textColour);

    // Needs the debug and log file values read above. This text has no line end, unlike the error
    // lines, so it has to come last.
    if (s.loggingEnabled())
        configMessage += "Konfig-Datei " + s.configFilePath.toUtf8() + " geladen.";
    return s;
}

Settings Settings::load(const QString& programDirectory, QByteArray& configMessage, bool& fileFound,
                        QString& unreadableReason) {
    const QString configFilePath = programDirectory + QStringLiteral("bolvander.cfg");
    fileFound = QFile::exists(configFilePath);
    unreadableReason.clear();
    if (fileFound) {
        // A file that is there but cannot be read counts as missing, with its
        // reason; only a regular file is read, and opening it never blocks.
        int error = 0;
        // The descriptor serves as a test and is closed at once; the IniFile below is given the
        // path, not the descriptor.
        const int fd = openRegularFile(configFilePath, O_RDONLY, error);
        if (fd < 0)
            unreadableReason = systemErrorText(error);
        else
            ::close(fd);
        // An empty reason is taken as success, so systemErrorText has to return some text for a
        // failed open.
        fileFound = unreadableReason.isEmpty();
    }
    if (fileFound) {
        IniFile ini;
        ini.load(configFilePath);
        return fromIni(ini, programDirectory, configMessage);
    }
    // The empty address admits no peer, because isAddressAdmitted can read no number from it.
    // configMessage is left as it came.
    Settings s;
    s.programDirectory = programDirectory;
    s.configFilePath = configFilePath;
    // The backgrounds stay 0, which is black; a text colour left at 0 would be invisible on them.
    s.textColourBgr = textColourFromText(QString());
    return s;
}

QString missingConfigurationText(const QString& configFilePath, const QString& unreadableReason) {
    QString text = QStringLiteral("Konfigurations-Datei nicht gefunden:\n") + configFilePath;
    if (!unreadableReason.isEmpty())
        text += QStringLiteral("\n") + unreadableReason;
    return text;
}

quint32 textColourFromText(const QString& text) {
    // White is also the fallback for a text that is no number; "$0000FF" gives red.
    return text.isEmpty() ? 0xFFFFFF : static_cast<quint32>(parseConfigInteger(text.toUtf8(), 0xFFFFFF));
}

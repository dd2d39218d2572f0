#include "core/settings.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "core/textutil.h"

#include <QFile>
#include <QFileInfo>

QString DefClientIP;
qint32 LTCPPort = 0;
qint32 BWarning = 0;
QString BDateiPfad;
bool Debug = false;
QString logDateiPfad;
qint32 LogMaxMB = kDefaultLogMaxMB;
bool DebugOrLog = false;
QString GHEString;
bool AlleErlauben = false;
QString IconDateiGruen, IconDateiGelb, IconDateiRot;
bool MenueInfo = false;
qint32 DesktopInfo = 0;
qint32 XPos = 0, YPos = 0;
QString FontFarbeText;
quint32 FontFarbe = 0;
quint32 gruen = 0, gelb = 0, rot = 0;

QString ProgramVersion;
QString ProgramDir;
QString KonfigDateiPfad;

qint32 DruckQuota = QuotaUnknown;
bool InfoShown = false;
qint32 MessagePosX = 0, MessagePosY = 0;
QByteArray PendingConfigMsg, PendingListenMsg, PendingBalanceMsg;
bool OkAlleFolgenden = false;

void resetSettings() {
    DefClientIP.clear();
    LTCPPort = 0;
    BWarning = 0;
    BDateiPfad.clear();
    Debug = false;
    logDateiPfad.clear();
    LogMaxMB = kDefaultLogMaxMB;
    DebugOrLog = false;
    GHEString.clear();
    AlleErlauben = false;
    IconDateiGruen.clear();
    IconDateiGelb.clear();
    IconDateiRot.clear();
    MenueInfo = false;
    DesktopInfo = 0;
    XPos = YPos = 0;
    FontFarbeText.clear();
    FontFarbe = 0;
    gruen = gelb = rot = 0;
    ProgramVersion = QString::fromLatin1(kProgramVersion);
    KonfigDateiPfad.clear();
    DruckQuota = QuotaUnknown;
    InfoShown = false;
    MessagePosX = MessagePosY = 0;
    PendingConfigMsg.clear();
    PendingListenMsg.clear();
    PendingBalanceMsg.clear();
    OkAlleFolgenden = false;
}

QString executableDirectory() {
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (target.isEmpty() || !target.startsWith(QLatin1Char('/')))
        return {};
    return target.left(target.lastIndexOf(QLatin1Char('/')) + 1);
}

QString expandHome(const QString& path) {
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QString::fromLocal8Bit(qgetenv("HOME")) + path.mid(1);
    return path;
}

static const QString kProgramm = QStringLiteral("Programm");
static const QString kDesktop = QStringLiteral("Desktop");

void readConfiguration(const IniFile& ini) {
    const QString ip =
        ini.readString(kProgramm, QStringLiteral("ClientIP"), QString::fromLatin1(kDefaultPrintServerIP));
    DefClientIP = ip;
    if (!isValidAddressList(ip)) {
        PendingConfigMsg =
            "Fehler: Client IP ungültig: " + ip.toUtf8() + ", setze auf " + kDefaultPrintServerIP + "\n";
        DefClientIP = QString::fromLatin1(kDefaultPrintServerIP);
    }

    LTCPPort = static_cast<qint32>(ini.readInteger(kProgramm, QStringLiteral("Port"), kDefaultPort));
    if (LTCPPort < 1 || LTCPPort > 65535)
        LTCPPort = kDefaultPort;

    qint32 warning = 200;
    if (!parseHundredths(
            ini.readString(kProgramm, QStringLiteral("poorman"), QStringLiteral("2.00")).toUtf8(), warning))
        warning = 200;
    BWarning = warning;

    BDateiPfad = expandHome(ini.readString(kProgramm, QStringLiteral("Balance Datei"), QString()));

    Debug = ini.readBool(kProgramm, QStringLiteral("debug"));
    logDateiPfad = expandHome(ini.readString(kProgramm, QStringLiteral("logDatei"), QString()));
    LogMaxMB = static_cast<qint32>(ini.readInteger(kProgramm, QStringLiteral("logMaxMB"), kDefaultLogMaxMB));
    if (LogMaxMB < 0 || LogMaxMB > 1024 * 1024)
        LogMaxMB = kDefaultLogMaxMB;
    DebugOrLog = Debug || !logDateiPfad.isEmpty();

    GHEString = ini.readString(kProgramm, QStringLiteral("GHE-String"), QStringLiteral("Guthabeneinheiten"));
    AlleErlauben = ini.readBool(kProgramm, QStringLiteral("AlleErlauben"));
    IconDateiGruen = ini.readString(kProgramm, QStringLiteral("Icon-Datei-Gruen"), QString());
    IconDateiGelb = ini.readString(kProgramm, QStringLiteral("Icon-Datei-Gelb"), QString());
    IconDateiRot = ini.readString(kProgramm, QStringLiteral("Icon-Datei-Rot"), QString());

    MenueInfo = ini.readBool(kDesktop, QStringLiteral("Menue"));
    DesktopInfo = static_cast<qint32>(ini.readInteger(kDesktop, QStringLiteral("Info"), 0));
    XPos = static_cast<qint32>(ini.readInteger(kDesktop, QStringLiteral("XPos"), -10));
    YPos = static_cast<qint32>(ini.readInteger(kDesktop, QStringLiteral("YPos"), 10));
    FontFarbeText = ini.readString(kDesktop, QStringLiteral("FontFarbe"), QString());
    gruen = static_cast<quint32>(ini.readInteger(kDesktop, QStringLiteral("gruen"), 0x008000));
    gelb = static_cast<quint32>(ini.readInteger(kDesktop, QStringLiteral("gelb"), 0x00FFFF));
    rot = static_cast<quint32>(ini.readInteger(kDesktop, QStringLiteral("rot"), 0x0000FF));

    if (DebugOrLog)
        PendingConfigMsg += "Konfig-Datei " + KonfigDateiPfad.toUtf8() + " geladen.";
}

void convertTextColour() {
    FontFarbe = FontFarbeText.isEmpty()
                    ? 0xFFFFFF
                    : static_cast<quint32>(parseConfigInteger(FontFarbeText.toUtf8(), 0xFFFFFF));
}

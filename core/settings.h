#pragma once

#include "core/constants.h"
#include "core/creditlevel.h"
#include "core/creditnotices.h"
#include "core/logoptions.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class IniFile;

// The language of the texts the user sees (the log stays German).
enum class Language {
    German,  // de, the default: the program's texts as written
    English, // en
    Session, // auto: the session's locale decides
};

// The configuration of one run, read once from bolvander.cfg at start-up and
// handed to whoever needs it. A default-constructed value is what the program
// runs on without a configuration file: empty texts, 0 and false; the defaults
// of the keys belong to the loader.
struct Settings {
    QString allowedPeerAddress;              // ClientIP: one address, several separated by commas, or "*"
    qint32 port = 0;                         // Port
    qint32 lowCreditThresholdHundredths = 0; // poorman
    QString balanceFilePath;                 // Balance Datei, "~" expanded; empty: none
    bool debugEnabled = false;               // debug
    QString logFilePath;                     // logDatei, "~" expanded; empty: none
    qint32 logMaxMB = kDefaultLogMaxMB;      // logMaxMB; 0: no limit
    QString creditUnitName;                  // GHE-String
    bool offerYesToAll = false;              // AlleErlauben
    // Benachrichtigung: desktop notifications when the credit becomes low or used up.
    bool notificationsEnabled = false;
    // Benachrichtigung-Gering-Titel, -Gering-Text, -Ausgeschoepft-Titel, -Ausgeschoepft-Text.
    NoticeTexts noticeTexts;
    Language language = Language::German; // Sprache: de, en or auto
    // Icon-Datei-Gruen, -Gelb, -Rot: tray images relative to programDirectory.
    QString okIconFile, lowIconFile, usedUpIconFile;
    bool offerInfoWindowEntry = false; // [Desktop] Menue
    // [Desktop] Info: 0 hidden, 1 shown, 2 shown from the first showDialog call.
    InfoWindowMode infoWindowMode = InfoWindowMode::Hidden;
    // [Desktop] XPos, YPos; 0 or negative counts from the right or bottom edge.
    qint32 infoWindowX = 0, infoWindowY = 0;
    quint32 textColourBgr = 0; // FontFarbe, $00BBGGRR
    // gruen, gelb, rot: the info window's background at each credit level, $00BBGGRR.
    quint32 okBackgroundBgr = 0, lowBackgroundBgr = 0, usedUpBackgroundBgr = 0;
    // TLSZertifikat, TLSSchluessel, TLSClientCA: PEM files, "~" expanded; empty: none.
    QString tlsCertificateFile, tlsKeyFile, tlsClientCaFile;
    QString programDirectory; // where bolvander.cfg and the icon files lie, with its trailing '/'
    QString configFilePath;   // programDirectory + "bolvander.cfg"

    // The calls are to come over TLS: any of the TLS keys is set.
    bool usesTls() const {
        return !tlsCertificateFile.isEmpty() || !tlsKeyFile.isEmpty() || !tlsClientCaFile.isEmpty();
    }

    // Where the diagnostics go, as the configuration sets it.
    LogOptions logOptions() const { return LogOptions{debugEnabled, logFilePath, logMaxMB}; }
    // Log lines go somewhere (the rule is the log's own).
    bool loggingEnabled() const { return logOptions().isEnabled(); }

    // Reads the settings from an opened configuration file, with each key's
    // default and validation. What the log is to receive about the file is
    // appended to configMessage.
    static Settings fromIni(const IniFile& ini, const QString& programDirectory, QByteArray& configMessage);
    // Reads bolvander.cfg in programDirectory. Without the file, or when it
    // cannot be read, fileFound is false (unreadableReason then gives the
    // system's reason in German) and the result is the empty settings with
    // only the text colour set: the program then refuses every peer and shows
    // its window in black, so that the missing file is noticed.
    static Settings load(const QString& programDirectory, QByteArray& configMessage, bool& fileFound,
                         QString& unreadableReason);
};

// The text of the box for a configuration file that is missing or, with the
// system's reason, cannot be read.
QString missingConfigurationText(const QString& configFilePath, const QString& unreadableReason);

// The colour FontFarbe names ($00BBGGRR), white when the text is empty.
quint32 textColourFromText(const QString& text);

// The executable's own directory (from /proc/self/exe), with its trailing '/';
// empty when it cannot be had.
QString executableDirectory();

// Expands a leading "~/" (or a lone "~") with HOME.
QString expandHome(const QString& path);

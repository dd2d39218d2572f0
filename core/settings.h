#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class IniFile;

// Process-wide settings, read once from bolvander.cfg at start-up and changed
// later only in memory (the "Desktop Info" menu entry and the debug window).
extern QString DefClientIP;  // the print server's address, several separated by commas, or "*"
extern qint32 LTCPPort;      // listening port
extern qint32 BWarning;      // low-credit threshold, hundredths of a credit unit
extern QString BDateiPfad;   // balance file, "~" expanded; empty: none
extern bool Debug;           // debug memo, debug menu entries, start-up warnings as boxes
extern QString logDateiPfad; // log file, "~" expanded; empty: none
extern qint32 LogMaxMB;      // size limit of the log file in MiB; 0: none
extern bool DebugOrLog;      // Debug or a log file
extern QString GHEString;    // the word for the credit unit
extern bool AlleErlauben;    // cost confirmations offer "yes to all"
extern QString IconDateiGruen, IconDateiGelb, IconDateiRot; // icon files, relative to ProgramDir
extern bool MenueInfo;                                      // the "Desktop Info" menu entry is offered
extern qint32 DesktopInfo;    // 1: info window shown; 2: shown from the first showDialog on
extern qint32 XPos, YPos;     // place of the desktop info window
extern QString FontFarbeText; // FontFarbe as written in the file
extern quint32 FontFarbe;     // colours as $00BBGGRR
extern quint32 gruen, gelb, rot;

extern QString ProgramVersion;
extern QString ProgramDir;      // directory of the executable, with its trailing '/', or empty
extern QString KonfigDateiPfad; // full path of bolvander.cfg

// Quota state and other run-time values.
extern qint32 DruckQuota;               // credit in hundredths; QuotaUnknown for no information
extern bool InfoShown;                  // the desktop info window is to be visible
extern qint32 MessagePosX, MessagePosY; // top-left corner of the dispatch boxes
extern QByteArray PendingConfigMsg, PendingListenMsg, PendingBalanceMsg;
extern bool OkAlleFolgenden; // the user confirmed all following costs

// Puts every value back to its state before start-up (empty texts, 0, false),
// as the program starts without a configuration file.
void resetSettings();

// The executable's own directory (from /proc/self/exe), with its trailing '/';
// empty when it cannot be had.
QString executableDirectory();

// Expands a leading "~/" (or a lone "~") with HOME.
QString expandHome(const QString& path);

// Reads the settings from an opened configuration file, in the order of
// start-up, and leaves the configuration texts for the log in PendingConfigMsg.
void readConfiguration(const IniFile& ini);

// Converts the text of FontFarbe into the colour FontFarbe (white when empty).
void convertTextColour();

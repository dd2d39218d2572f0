#pragma once

#include "core/version.h"

#include <QtGlobal>

// The print server that calls are accepted from when the configuration names
// none or names an invalid address.
inline constexpr const char* kDefaultPrintServerIP = "127.0.0.1";

// Version text shown in the about box, the debug window and the HTTP reply header.
inline constexpr const char* kProgramVersion = BOLVANDER_VERSION;

// Port the print server's quota filter connects to when the configuration names none.
inline constexpr quint16 kDefaultPort = 7654;

// What the debug window's settings list shows as the credit while nothing is
// known about it. Only a display: a known credit may have this value too.
inline constexpr qint32 kUnknownCredit = -1000;

// The command whose German output lists the workstation's addresses.
inline constexpr const char* kIfconfigPath = "/sbin/ifconfig";

// Size limit of the log file in MiB when the configuration names none.
inline constexpr qint32 kDefaultLogMaxMB = 10;

#pragma once

#include "core/constants.h"

#include <QString>
#include <QtGlobal>

// Where the diagnostics go; set at start-up from the configuration.
struct LogOptions {
    bool traceEnabled = false;       // debug=1: lines reach the trace view
    QString filePath;                // the log file; empty: none
    qint32 maxMB = kDefaultLogMaxMB; // size limit of the log file; 0: none

    // Whether log lines go anywhere: debug on or a log file set.
    bool isEnabled() const { return traceEnabled || !filePath.isEmpty(); }
};

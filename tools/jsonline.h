#pragma once

#include "wire/request.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// One host's result as the tool prints it for scripts and monitoring.
struct HostResult {
    QString host;                     // host:port, as the host was named
    QString result;                   // "answered", or a word for the kind of failure
    std::optional<CallAnswer> answer; // when the host answered
    qint64 milliseconds = 0;
    QString error; // the German reason, empty when the host answered
};

// The result as one line of JSON, without the line feed:
// {"host":...,"result":...,"answer":...,"milliseconds":...,"error":...}.
// The answer is {"type":...,"value":...} or, for askDatas,
// {"type":"struct","members":{name:value,...}}, and null without one; error
// is null when the host answered. What came from a host is shown as the
// tab-separated lines show it (control characters and bytes that are no UTF-8
// escaped), so a line of JSON holds no control character of a host's and
// every text in it is valid UTF-8.
QString jsonLine(const HostResult& result);

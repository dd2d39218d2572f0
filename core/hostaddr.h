#pragma once

#include "core/timings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// How long a query command (ifconfig, the debug window's tray-whitelist
// query) may take before it is ended: it runs on the thread that serves the
// print server.
inline constexpr int kCommandTimeoutMs = Timings{}.commandLimitMs;

// How a command run by runCommand ended.
enum class CommandOutcome {
    Finished,   // it ended by itself; its output is complete
    NotStarted, // the program could not be started
    TimedOut,   // it was ended after the time limit; it gives no output
};

// Runs a command line without a shell (split at blanks; a program without a
// directory is looked up on PATH), with the program's environment, and returns
// its whole standard output once it has ended. Error output and exit status are
// ignored. A program still running after timeoutMs (-1: no limit) is ended,
// and half an output is no output.
CommandOutcome runCommand(const QString& commandLine, QByteArray& output, int timeoutMs = kCommandTimeoutMs);

// The IPv4 addresses in German ifconfig output: from each line holding
// "inet Adresse:" and, at least 22 bytes further on, "Bcast:", the text between
// them less the two bytes before "Bcast:". Each entry is followed by a line feed.
QByteArray extractHostAddresses(const QByteArray& ifconfigOutput);

// The workstation's addresses as extractHostAddresses finds them in the output
// of the given ifconfig command; empty when the command cannot be started,
// which started tells when given, or has not ended within limitMs.
QByteArray hostAddresses(const QString& ifconfig, bool* started = nullptr, int limitMs = kCommandTimeoutMs);
QByteArray hostAddresses();

// The workstation's addresses for log lines that may come in bursts (every
// reset connection gives one): the command runs at most once in the host
// address reuse time and its result is reused in between, so a burst of
// failing connections starts no burst of processes on the thread that serves
// calls.
class HostAddressCache {
public:
    explicit HostAddressCache(const QString& ifconfig);
    // Another command (tests use a stand-in); what was looked up is forgotten.
    void setCommand(const QString& ifconfig);
    // The reuse time and the command's limit.
    void setTimings(const Timings& timings) { m_timings = timings; }
    // The addresses, looked up again once the last look-up is older than the reuse time.
    QByteArray addresses();

private:
    QString m_command;
    Timings m_timings;
    QByteArray m_addresses;
    QElapsedTimer m_lookedUp; // invalid until the first look-up
};

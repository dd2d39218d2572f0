#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

// Runs a command line without a shell (split at blanks; a program without a
// directory is looked up on PATH), with the program's environment, and returns
// its whole standard output once it has ended. Error output and exit status are
// ignored. A program still running after timeoutMs (-1: no limit) is ended,
// and what it wrote until then is its output. Returns false when the program
// cannot be started.
bool runCommand(const QString& commandLine, QByteArray& output, int timeoutMs = -1);

// How long ifconfig may take before it is ended and no addresses are given.
inline constexpr int kIfconfigTimeoutMs = 2000;

// The IPv4 addresses in German ifconfig output: from each line holding
// "inet Adresse:" and, at least 22 bytes further on, "Bcast:", the text between
// them less the two bytes before "Bcast:". Each entry is followed by a line feed.
QByteArray extractHostAddresses(const QByteArray& ifconfigOutput);

// The workstation's addresses as extractHostAddresses finds them in the output
// of the given ifconfig command; empty when the command cannot be started,
// which started tells when given, or has not ended within kIfconfigTimeoutMs.
QByteArray hostAddresses(const QString& ifconfig, bool* started = nullptr);
QByteArray hostAddresses();

// The workstation's addresses for log lines that may come in bursts (every
// reset connection gives one): the command runs at most once every
// kReuseMs and its result is reused in between, so a burst of failing
// connections starts no burst of processes on the thread that serves calls.
class HostAddressCache {
public:
    static constexpr qint64 kReuseMs = 60 * 1000;

    explicit HostAddressCache(const QString& ifconfig);
    // Another command (tests use a stand-in); what was looked up is forgotten.
    void setCommand(const QString& ifconfig);
    // The addresses, looked up again once the last look-up is kReuseMs old.
    QByteArray addresses();

private:
    QString m_command;
    QByteArray m_addresses;
    QElapsedTimer m_lookedUp; // invalid until the first look-up
};

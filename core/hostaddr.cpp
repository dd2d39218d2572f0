/*
 * Runs an external command and picks IPv4 addresses out of its German ifconfig output.
 * HostAddressCache::addresses calls hostAddresses, which passes what runCommand captured to
 * extractHostAddresses. The calling thread waits until the command ends or its time limit passes.
 */
#include "core/hostaddr.h"

#include "core/constants.h"

#include <QProcess>

CommandOutcome runCommand(const QString& commandLine, QByteArray& output, int timeoutMs) {
    // Quotes have no meaning here, so a program path or argument containing a blank is split
    // apart.
    QStringList parts = commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    output.clear();
    if (parts.isEmpty())
        return CommandOutcome::NotStarted;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    const QString program = parts.takeFirst();
    process.start(program, parts);
    if (!process.waitForStarted(-1))
        return CommandOutcome::NotStarted;
    if (!process.waitForFinished(timeoutMs)) {
        // A command that hangs must not hold the program: it is ended, and
        // half an output is no output.
        process.kill();
        // Waits for the killed process to be gone before QProcess is destroyed; output is still
        // empty from the clear above.
        process.waitForFinished(-1);
        return CommandOutcome::TimedOut;
    }
    output = process.readAllStandardOutput();
    return CommandOutcome::Finished;
}

QByteArray extractHostAddresses(const QByteArray& ifconfigOutput) {
    QByteArray result;
    for (QByteArray line : ifconfigOutput.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype a = line.indexOf("inet Adresse") + 1; // 1-based, 0 when absent
        const qsizetype b = line.indexOf("Bcast:") + 1;
        if (a > 0 && b > 0 && a + 21 < b) {
            result += line.mid(a + 13 - 1, b - a - 15);
            result += '\n';
        }
    }
    return result;
}

QByteArray hostAddresses(const QString& ifconfig, bool* started, int limitMs) {
    QByteArray output;
    // A timed-out command counts as started; its output is empty, so no addresses result.
    const bool ran = runCommand(ifconfig, output, limitMs) != CommandOutcome::NotStarted;
    if (started)
        *started = ran;
    return ran ? extractHostAddresses(output) : QByteArray();
}

QByteArray hostAddresses() {
    return hostAddresses(QString::fromLatin1(kIfconfigPath));
}

HostAddressCache::HostAddressCache(const QString& ifconfig) : m_command(ifconfig) {}

void HostAddressCache::setCommand(const QString& ifconfig) {
    m_command = ifconfig;
    m_lookedUp.invalidate();
}

QByteArray HostAddressCache::addresses() {
    if (!m_lookedUp.isValid() || m_lookedUp.hasExpired(m_timings.hostAddressReuseMs)) {
        m_addresses = hostAddresses(m_command, nullptr, m_timings.commandLimitMs);
        // Started after the command returns, so its run time does not shorten the reuse time. An
        // empty result is reused too.
        m_lookedUp.start();
    }
    return m_addresses;
}

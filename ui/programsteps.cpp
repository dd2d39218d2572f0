/*
 * Takes the program from start-up to its end. Log texts that arise before the start-up tick gather
 * in m_deferredStartupMessages; the timer's tick runs finishStartup, which writes them in order
 * and empties the list. Texts must therefore be held back before that tick. Warnings about the
 * balance file do not wait: loadBalanceFile gives them out at once.
 */
#include "ui/programsteps.h"

#include "core/balance.h"
#include "core/credit.h"
#include "core/files.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "core/timings.h"
#include "rpc/rpcendpoint.h"
#include "ui/boxes.h"
#include "ui/infowindow.h"
#include "ui/traypresenter.h"

#include <QTimer>

ProgramSteps::ProgramSteps(const Settings& settings, Logger& log, Credit& credit, TrayPresenter& tray,
                           InfoWindow& infoWindow, RpcEndpoint& endpoint, Boxes& boxes, QObject* parent)
    : QObject(parent), m_settings(settings), m_log(log), m_credit(credit), m_tray(tray),
      m_infoWindow(infoWindow), m_endpoint(endpoint), m_boxes(boxes) {
    m_startupTimer = new QTimer(this);
    m_startupTimer->setObjectName(QStringLiteral("Timer1"));
    // The default interval, in force until setTimings replaces it.
    m_startupTimer->setInterval(Timings().startupTickMs);
    connect(m_startupTimer, &QTimer::timeout, this, &ProgramSteps::finishStartup);
}

void ProgramSteps::setTimings(const Timings& timings) {
    m_startupTimer->setInterval(timings.startupTickMs);
}

void ProgramSteps::holdBackForStartupTick(const QByteArray& text) {
    m_deferredStartupMessages.append(text);
}

void ProgramSteps::loadTrayIconFiles() {
    m_tray.loadIconFiles();
}

void ProgramSteps::noteListenResult(bool listening) {
    if (m_settings.debugEnabled)
        m_deferredStartupMessages.append("Return-Code von LTCPComponent1.listen = " +
                                         QByteArray::number(listening ? 1 : 0));
}

void ProgramSteps::loadBalanceFile() {
    const QString& path = m_settings.balanceFilePath;
    if (path.isEmpty())
        return;
    QByteArray message;
    QByteArray text;
    int error = 0;
    if (readTextFile(path, text, &error)) {
        // Without a parsed number the credit keeps the amount it had.
        if (const std::optional<qint32> credit = parseBalance(text)) {
            m_credit.setAmount(*credit);
            m_deferredStartupMessages.append("Balance-Datei " + path.toUtf8() +
                                             " geladen, DruckQuota = " + QByteArray::number(*credit));
        } else {
            // A file with nothing left after trimming is reported as empty, not as malformed.
            message = trimControlChars(text).isEmpty()
                          ? "Warnung: Die Balance-Datei ist leer."
                          : "Warnung: Die Balance-Datei hat nicht das erwartete Format.";
        }
    } else if (error == kNotRegularFile) {
        message = "Warnung: Die Balance-Datei hat nicht das erwartete Format.";
    } else {
        message = "Fehler: Die Balance-Datei \n" + path.toUtf8() + "\n" + "existiert nicht!";
    }
    // Still empty after a successful load. The two outputs are independent: the box needs debug
    // on, the log file only a configured path.
    if (!message.isEmpty()) {
        if (m_settings.debugEnabled)
            m_boxes.showMessage(QString::fromUtf8(message));
        if (!m_settings.logFilePath.isEmpty())
            m_log.appendToFile(message);
    }
}

void ProgramSteps::startStartupTimer() {
    m_infoWindow.followCredit();
    m_startupTimer->start();
}

void ProgramSteps::showAtStart() {
    m_infoWindow.showAtStart();
}

void ProgramSteps::finishStartup() {
    // The timer repeats by default; without this stop the tick would come again after every
    // interval.
    m_startupTimer->stop();
    m_tray.showCreditLevel();
    m_tray.startWatchingHost();
    // Iterating over the const list keeps the loop from detaching it, which could copy it.
    for (const QByteArray& message : std::as_const(m_deferredStartupMessages)) {
        if (!message.isEmpty())
            m_log.log(message);
    }
    m_deferredStartupMessages.clear();
    emit startupFinished();
}

void ProgramSteps::shutDown() {
    if (m_shutDown)
        return;
    // Set before the endpoint shuts down, so that a call arriving meanwhile returns at once and
    // the closing line is logged once.
    m_shutDown = true;
    m_endpoint.shutDown();
    m_log.log("Bolvander vom User beendet.");
}

#include "ui/desktopprogram.h"

#include "core/constants.h"
#include "core/hostaddr.h"
#include "net/tlscontext.h"
#include "ui/trayimages.h"

#include <QApplication>
#include <QDateTime>

DesktopProgram::DesktopProgram(const Settings& settings, const Timings& timings, bool configFound,
                               const QString& configUnreadable, Boxes* givenBoxes)
    : settings(settings), timings(timings), configFound(configFound), log(settings.logOptions()),
      desktopBoxes(log), boxes(givenBoxes ? *givenBoxes : desktopBoxes),
      credit(settings.lowCreditThresholdHundredths, settings.creditUnitName),
      tls(settings.usesTls() ? TlsContext::forListener(settings.tlsCertificateFile, settings.tlsKeyFile,
                                                       settings.tlsClientCaFile, tlsFailure)
                             : nullptr),
      endpoint(listener, log), infoWindow(settings, credit, boxes),
      tray(settings, log, credit, infoWindow, boxes), callHandler(settings, infoWindow, boxes),
      debugControls(tray, infoWindow, endpoint), debugWindow(settings, log, credit, debugControls, boxes),
      steps(settings, log, credit, tray, infoWindow, endpoint, boxes),
      notifications(settings, log, credit, tray) {
    // Every window and box carries the program's icon (the green disc of the
    // tray), so that task bars and window lists show it rather than a generic one.
    QApplication::setWindowIcon(builtInTrayIcon(CreditLevel::Ok));
    // A failing log is told in a box once the loop runs; a missing or
    // unreadable configuration is told before anything else.
    log.setFailureHandler([this](const QString& text) { boxes.showMessageLater(text); });
    if (!configFound)
        boxes.showMessage(missingConfigurationText(settings.configFilePath, configUnreadable));
    if (!tlsFailure.isEmpty()) {
        log.appendToFile(tlsFailure);
        boxes.showMessage(tlsFailure);
    }
    listener.setTimings(timings);
    listener.setTlsContext(tls);
    listener.setObjectName(QStringLiteral("LTCPComponent1"));
    listener.setPort(configFound ? static_cast<quint16>(settings.port) : kDefaultPort);
    endpoint.setTimings(timings);
    endpoint.setAllowedPeerAddress(settings.allowedPeerAddress);
    endpoint.setCredit(&credit);
    endpoint.setCallHandler(&callHandler);
    tray.setTimings(timings);
    steps.setTimings(timings);
    QObject::connect(&tray, &TrayPresenter::debugWindowRequested, &debugWindow, &DebugWindow::bringToFront);
    QObject::connect(&infoWindow, &InfoWindow::closing, &steps, &ProgramSteps::shutDown);
    QObject::connect(&steps, &ProgramSteps::startupFinished, &notifications, &CreditNotifications::start);
}

DesktopProgram::~DesktopProgram() {
    // The log outlives the boxes: a failure while the parts go is told nowhere.
    log.setFailureHandler({});
}

void DesktopProgram::start(const QByteArray& configMessage, const QString& platformNote) {
    endpoint.setHoldingUserCalls(true);
    steps.holdBackForStartupTick(configMessage);
    // What the display platform means for the info window, told once with
    // the start-up texts.
    if (!platformNote.isEmpty())
        steps.holdBackForStartupTick(platformNote.toUtf8());
    if (!infoWindow.staysInPlace())
        steps.holdBackForStartupTick("Dieser Wayland-Desktop bietet weder Layer-Shell noch XWayland: Das "
                                     "Desktop-Info-Fenster kann hier "
                                     "nicht über den anderen Fenstern gehalten und nicht an seinen Platz "
                                     "(XPos, YPos) gestellt werden.");
    steps.loadTrayIconFiles();
    steps.noteListenResult(tlsFailure.isEmpty() && listener.listen());
    steps.loadBalanceFile();
    steps.startStartupTimer();
    if (!settings.logFilePath.isEmpty())
        log.appendToFile("Bolvander ist gestartet ... Port: " + QByteArray::number(listener.port()) +
                         " IP: " + hostAddresses());
    if (tls)
        for (const QString& line : tls->startLines(QDateTime::currentDateTimeUtc()))
            log.appendToFile(line);
    steps.showAtStart();
    debugWindow.startTracing();
    endpoint.setHoldingUserCalls(false);
}

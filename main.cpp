// Bolvander: the desktop companion of the print-quota system. One instance per
// logged-in user; configured only by bolvander.cfg next to the executable.
// This is the one place that puts the program together.
#include "core/constants.h"
#include "core/credit.h"
#include "core/hostaddr.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/timings.h"
#include "net/tcplistener.h"
#include "net/tlscontext.h"
#include "platform/application.h"
#include "platform/displayplatform.h"
#include "platform/messageboxes.h"
#include "rpc/rpcendpoint.h"
#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"
#include "ui/desktopcallhandler.h"
#include "ui/infowindow.h"
#include "ui/programdebugcontrols.h"
#include "ui/programsteps.h"
#include "ui/traypresenter.h"
#include "wire/descriptorlimit.h"

int main(int argc, char** argv) {
    // Qt's own event dispatcher serves the print server's connections with less
    // work per call than the GLib one; nothing here needs GLib's main loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Every print-server connection holds a descriptor until it is answered or
    // closed, so the soft limit of a desktop session (often 1024) would let a
    // burst of unfinished connections keep new ones from being accepted.
    raiseDescriptorLimit();
    chooseDisplayPlatform();
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bolvander"));
    // A tray program: closing a window other than the main form must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The configuration, read once, and the log it names.
    QByteArray configMessage;
    bool configFound = false;
    QString configUnreadable;
    const Settings settings =
        Settings::load(executableDirectory(), configMessage, configFound, configUnreadable);
    Logger log(settings.logOptions());
    log.setFailureHandler(&showMessageBoxLater);
    if (!configFound)
        showMessageBox(missingConfigurationText(settings.configFilePath, configUnreadable));

    // The user's credit, which the print server's messages change.
    Credit credit(settings.lowCreditThresholdHundredths, settings.creditUnitName);

    // The print server's side: the listening socket and the calls it brings.
    // Without usable TLS files the program does not listen at all rather than in the clear.
    QString tlsFailure;
    const std::shared_ptr<TlsContext> tls =
        settings.usesTls() ? TlsContext::forListener(settings.tlsCertificateFile, settings.tlsKeyFile,
                                                     settings.tlsClientCaFile, tlsFailure)
                           : nullptr;
    if (!tlsFailure.isEmpty()) {
        log.appendToFile(tlsFailure);
        showMessageBox(tlsFailure);
    }
    // How long the program waits for things; only tests change the defaults.
    const Timings timings = Timings::fromEnvironment();
    TcpListener listener;
    listener.setTimings(timings);
    listener.setTlsContext(tls);
    listener.setObjectName(QStringLiteral("LTCPComponent1"));
    listener.setPort(configFound ? static_cast<quint16>(settings.port) : kDefaultPort);
    RpcEndpoint endpoint(listener, log);
    endpoint.setTimings(timings);
    endpoint.setAllowedPeerAddress(settings.allowedPeerAddress);
    endpoint.setCredit(&credit);

    // The user's side: the info window and the tray item following the credit,
    // the boxes and the data-entry dialog of the calls, the debug window.
    InfoWindow infoWindow(settings, credit);
    TrayPresenter tray(settings, log, credit, infoWindow);
    tray.setTimings(timings);
    DataEntryDialog dataEntryDialog(log);
    DesktopCallHandler callHandler(settings, infoWindow, dataEntryDialog);
    endpoint.setCallHandler(&callHandler);
    ProgramDebugControls debugControls(tray, infoWindow, endpoint);
    DebugWindow debugWindow(settings, log, credit, debugControls);
    QObject::connect(&tray, &TrayPresenter::debugWindowRequested, &debugWindow, &DebugWindow::bringToFront);
    ProgramSteps steps(settings, log, credit, tray, infoWindow, endpoint);
    steps.setTimings(timings);
    QObject::connect(&infoWindow, &InfoWindow::closing, &steps, &ProgramSteps::shutDown);

    // Start-up in the order the user and the log see it; the configuration's
    // texts and the listen result reach the log with the start-up tick. Calls
    // that need the user wait until it is done (nop is answered meanwhile).
    endpoint.setHoldingUserCalls(true);
    steps.holdBackForStartupTick(configMessage);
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
    return app.exec();
}

#pragma once

#include "core/credit.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/timings.h"
#include "net/tcplistener.h"
#include "rpc/rpcendpoint.h"
#include "ui/boxes.h"
#include "ui/creditnotifications.h"
#include "ui/debugwindow.h"
#include "ui/desktopboxes.h"
#include "ui/desktopcallhandler.h"
#include "ui/infowindow.h"
#include "ui/programdebugcontrols.h"
#include "ui/programsteps.h"
#include "ui/traypresenter.h"

#include <QByteArray>
#include <QString>

#include <memory>

class TlsContext;

// The whole program as it runs on the desktop: its parts, made and wired in
// the one place that main and the tests share. The parts are made in the
// order they are declared and go in the reverse order, the debug window's
// trace view before the rest.
struct DesktopProgram {
    // Makes the parts for the settings read from the configuration file, or
    // for none (configFound false, with why it could not be read): then the
    // user is told at once, and every setting keeps its initial value. A TLS
    // configuration whose files cannot be used is told too; the program then
    // does not listen at all rather than in the clear. The boxes are the
    // desktop's own (DesktopBoxes) unless others are given (the tests').
    DesktopProgram(const Settings& settings, const Timings& timings, bool configFound,
                   const QString& configUnreadable, Boxes* givenBoxes = nullptr);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // The start-up in the order the user and the log see it; the
    // configuration's texts (configMessage) and the listen result reach the
    // log with the start-up tick, and so does platformNote, what the choice of
    // the display platform is to tell. Calls that need the user wait until it
    // is done (nop is answered meanwhile).
    void start(const QByteArray& configMessage, const QString& platformNote = {});

    const Settings settings;
    const Timings timings;
    const bool configFound;
    // The configuration names a log; a failing log is told in a box once the loop runs.
    Logger log;
    // The boxes, the data-entry dialog among them, that every part below
    // shows: the desktop's own, or those given.
    DesktopBoxes desktopBoxes;
    Boxes& boxes;
    // The user's credit, which the print server's messages change.
    Credit credit;
    // The print server's side: TLS when configured, the listening socket and the calls it brings.
    QString tlsFailure;
    std::shared_ptr<TlsContext> tls;
    TcpListener listener;
    RpcEndpoint endpoint;
    // The user's side: the info window and the tray item following the credit,
    // the print server's calls, the debug window.
    InfoWindow infoWindow;
    TrayPresenter tray;
    DesktopCallHandler callHandler;
    ProgramDebugControls debugControls;
    DebugWindow debugWindow;
    ProgramSteps steps;
    // Desktop notifications when the credit becomes low or used up.
    CreditNotifications notifications;
};

#pragma once

#include "core/constants.h"
#include "core/credit.h"
#include "core/logger.h"
#include "core/settings.h"
#include "platform/messageboxes.h"
#include "net/tcplistener.h"
#include "platform/trayicon.h"
#include "rpc/rpcendpoint.h"
#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"
#include "ui/desktopcallhandler.h"
#include "ui/infowindow.h"
#include "ui/programdebugcontrols.h"
#include "ui/programsteps.h"
#include "ui/traypresenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

// The program as main puts it together, from a folder with its bolvander.cfg.
struct Program {
    QTemporaryDir dir;
    Settings settings;
    Logger log;
    TcpListener listener;
    std::unique_ptr<Credit> credit;
    std::unique_ptr<RpcEndpoint> endpoint;
    std::unique_ptr<InfoWindow> info;
    std::unique_ptr<TrayPresenter> tray;
    std::unique_ptr<DataEntryDialog> ask;
    std::unique_ptr<DesktopCallHandler> handler;
    std::unique_ptr<ProgramDebugControls> debugControls;
    std::unique_ptr<DebugWindow> debug;
    std::unique_ptr<ProgramSteps> steps;

    explicit Program(const QByteArray& config, bool writeConfig = true) {
        if (writeConfig) {
            QFile f(dir.filePath("bolvander.cfg"));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(config).replace("{dir}", dir.path().toUtf8()));
        }
    }
    ~Program() {
        steps.reset();
        debug.reset(); // the trace view goes before the rest, as in the program
        debugControls.reset();
        handler.reset();
        ask.reset();
        tray.reset();
        info.reset();
        endpoint.reset();
    }
    void Start() {
        QByteArray configMessage;
        bool found = false;
        QString unreadable;
        settings = Settings::load(dir.path() + "/", configMessage, found, unreadable);
        log.setOptions(settings.logOptions());
        log.setFailureHandler(&showMessageBoxLater);
        if (!found)
            showMessageBox(missingConfigurationText(settings.configFilePath, unreadable));
        listener.setPort(found ? static_cast<quint16>(settings.port) : kDefaultPort);
        credit = std::make_unique<Credit>(settings.lowCreditThresholdHundredths, settings.creditUnitName);
        endpoint = std::make_unique<RpcEndpoint>(listener, log);
        endpoint->setAllowedPeerAddress(settings.allowedPeerAddress);
        endpoint->setCredit(credit.get());
        info = std::make_unique<InfoWindow>(settings, *credit);
        tray = std::make_unique<TrayPresenter>(settings, log, *credit, *info);
        ask = std::make_unique<DataEntryDialog>(log);
        handler = std::make_unique<DesktopCallHandler>(settings, *info, *ask);
        endpoint->setCallHandler(handler.get());
        debugControls = std::make_unique<ProgramDebugControls>(*tray, *info, *endpoint);
        debug = std::make_unique<DebugWindow>(settings, log, *credit, *debugControls);
        QObject::connect(tray.get(), &TrayPresenter::debugWindowRequested, debug.get(),
                         &DebugWindow::bringToFront);
        steps = std::make_unique<ProgramSteps>(settings, log, *credit, *tray, *info, *endpoint);
        QObject::connect(info.get(), &InfoWindow::closing, steps.get(), &ProgramSteps::shutDown);
        endpoint->setHoldingUserCalls(true);
        steps->holdBackForStartupTick(configMessage);
        steps->loadTrayIconFiles();
        steps->noteListenResult(listener.listen());
        steps->loadBalanceFile();
        steps->startStartupTimer();
        steps->showAtStart();
        debug->startTracing();
        endpoint->setHoldingUserCalls(false);
        QCoreApplication::processEvents();
    }
    // The port the program listens on, as its configuration names it.
    quint16 Port() const { return static_cast<quint16>(settings.port); }
    QString TraceText() const {
        debug->flushTraceView();
        return Find<QPlainTextEdit>(debug.get(), "Memo1")->toPlainText();
    }
    // A widget, action or tray icon of the program, found by its object name.
    template <class T> static T* Find(const QObject* parent, const QString& name) {
        T* found = parent->findChild<T*>(name);
        if (!found)
            qFatal("no child named %s", qPrintable(name));
        return found;
    }
    // The info window's labels.
    template <class T> T* InInfo(const QString& name) const { return Find<T>(info.get(), name); }
    // The tray item and the menu's actions.
    template <class T> T* InTray(const QString& name) const { return Find<T>(tray.get(), name); }
    // The start-up timer.
    template <class T> T* InSteps(const QString& name) const { return Find<T>(steps.get(), name); }
    template <class T> T* InDebug(const QString& name) const { return Find<T>(debug.get(), name); }
    template <class T> T* InAsk(const QString& name) const { return Find<T>(ask.get(), name); }
};

inline quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline QByteArray Config(const QByteArray& programm, const QByteArray& desktop = {}) {
    return "[Programm]\nPort=" + QByteArray::number(FreePort()) + "\n" + programm + "\n[Desktop]\n" +
           desktop + "\n";
}

// The program's one tray item.
inline TrayIcon* TrayItem(const Program& p) {
    return p.InTray<TrayIcon>(QStringLiteral("TrayIcon"));
}

// The credit level the tray item shows, read from its hint text and named as
// the level's tray icon was: TrayIconGruen, TrayIconGelb or TrayIconRot; empty
// while the item is hidden.
inline QString ShownTray(const Program& p) {
    const TrayIcon* tray = TrayItem(p);
    if (!tray->isVisible())
        return QString();
    const QString hint = tray->toolTip();
    if (hint == QStringLiteral("DruckQuota  OK"))
        return QStringLiteral("TrayIconGruen");
    if (hint == QStringLiteral("DruckQuota Gering"))
        return QStringLiteral("TrayIconGelb");
    if (hint == QStringLiteral("DruckQuota  ausgeschöpft"))
        return QStringLiteral("TrayIconRot");
    return QStringLiteral("unknown hint: ") + hint;
}

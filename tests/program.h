#pragma once

#include "core/constants.h"
#include "core/credit.h"
#include "core/logger.h"
#include "core/settings.h"
#include "net/tcplistener.h"
#include "platform/trayicon.h"
#include "rpc/rpcendpoint.h"
#include "scriptedboxes.h"
#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"
#include "ui/desktopcallhandler.h"
#include "ui/desktopprogram.h"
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

// The program as main puts it together (DesktopProgram), from a folder with
// its bolvander.cfg; its parts under the names the tests use. Its boxes are
// answered by the test through boxes, or, with desktopBoxes set before Start,
// are the desktop's own widgets.
struct Program {
    QTemporaryDir dir;
    ScriptedBoxes boxes;
    bool desktopBoxes = false;
    Settings settings;
    std::unique_ptr<DesktopProgram> parts;
    Logger* log = nullptr;
    TcpListener* listener = nullptr;
    Credit* credit = nullptr;
    RpcEndpoint* endpoint = nullptr;
    InfoWindow* info = nullptr;
    TrayPresenter* tray = nullptr;
    DataEntryDialog* ask = nullptr; // the desktop's own, which the dialog's tests call themselves
    DesktopCallHandler* handler = nullptr;
    ProgramDebugControls* debugControls = nullptr;
    DebugWindow* debug = nullptr;
    ProgramSteps* steps = nullptr;

    explicit Program(const QByteArray& config, bool writeConfig = true, const Timings& timings = {})
        : m_timings(timings) {
        if (writeConfig) {
            QFile f(dir.filePath("bolvander.cfg"));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(config).replace("{dir}", dir.path().toUtf8()));
        }
    }
    void Start() {
        QByteArray configMessage;
        bool found = false;
        QString unreadable;
        settings = Settings::load(dir.path() + "/", configMessage, found, unreadable);
        parts = std::make_unique<DesktopProgram>(settings, m_timings, found, unreadable,
                                                 desktopBoxes ? nullptr : &boxes);
        log = &parts->log;
        listener = &parts->listener;
        credit = &parts->credit;
        endpoint = &parts->endpoint;
        info = &parts->infoWindow;
        tray = &parts->tray;
        ask = &parts->desktopBoxes.dataEntryDialog();
        handler = &parts->callHandler;
        debugControls = &parts->debugControls;
        debug = &parts->debugWindow;
        steps = &parts->steps;
        parts->start(configMessage);
        QCoreApplication::processEvents();
    }
    // The port the program listens on, as its configuration names it.
    quint16 Port() const { return static_cast<quint16>(settings.port); }
    QString TraceText() const {
        debug->flushTraceView();
        return Find<QPlainTextEdit>(debug, "Memo1")->toPlainText();
    }
    // A widget, action or tray icon of the program, found by its object name.
    template <class T> static T* Find(const QObject* parent, const QString& name) {
        T* found = parent->findChild<T*>(name);
        if (!found)
            qFatal("no child named %s", qPrintable(name));
        return found;
    }
    // The info window's labels.
    template <class T> T* InInfo(const QString& name) const { return Find<T>(info, name); }
    // The tray item and the menu's actions.
    template <class T> T* InTray(const QString& name) const { return Find<T>(tray, name); }
    // The start-up timer.
    template <class T> T* InSteps(const QString& name) const { return Find<T>(steps, name); }
    template <class T> T* InDebug(const QString& name) const { return Find<T>(debug, name); }
    template <class T> T* InAsk(const QString& name) const { return Find<T>(ask, name); }

private:
    Timings m_timings;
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
    const QString hint = tray->toolTipTitle();
    if (hint == QStringLiteral("DruckQuota  OK"))
        return QStringLiteral("TrayIconGruen");
    if (hint == QStringLiteral("DruckQuota Gering"))
        return QStringLiteral("TrayIconGelb");
    if (hint == QStringLiteral("DruckQuota  ausgeschöpft"))
        return QStringLiteral("TrayIconRot");
    return QStringLiteral("unknown hint: ") + hint;
}

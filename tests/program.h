#pragma once

#include "core/constants.h"
#include "core/logger.h"
#include "core/settings.h"
#include "platform/messageboxes.h"
#include "net/tcplistener.h"
#include "platform/trayicon.h"
#include "rpc/rpcendpoint.h"
#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"
#include "ui/mainwindow.h"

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
    std::unique_ptr<RpcEndpoint> endpoint;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<DataEntryDialog> ask;
    std::unique_ptr<DebugWindow> debug;

    explicit Program(const QByteArray& config, bool writeConfig = true) {
        if (writeConfig) {
            QFile f(dir.filePath("bolvander.cfg"));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(config).replace("{dir}", dir.path().toUtf8()));
        }
    }
    ~Program() {
        debug.reset(); // the trace view goes before the rest, as in the program
    }
    void Start() {
        QByteArray configMessage;
        bool found = false;
        QString unreadable;
        settings = Settings::load(dir.path() + "/", configMessage, found, unreadable);
        log.setOptions(LogOptions{settings.debugEnabled, settings.logFilePath, settings.logMaxMB});
        log.setFailureHandler(&showMessageBoxLater);
        if (!found)
            showMessageBox(missingConfigurationText(settings.configFilePath, unreadable));
        listener.setPort(found ? static_cast<quint16>(settings.port) : kDefaultPort);
        endpoint = std::make_unique<RpcEndpoint>(listener, log);
        endpoint->setAllowedPeerAddress(settings.allowedPeerAddress);
        main = std::make_unique<MainWindow>(settings, log, *endpoint);
        ask = std::make_unique<DataEntryDialog>(log);
        debug = std::make_unique<DebugWindow>(settings, log, *main);
        endpoint->setCallHandler(main.get());
        main->setDataEntryDialog(ask.get());
        QObject::connect(main.get(), &MainWindow::debugWindowRequested, debug.get(),
                         &DebugWindow::bringToFront);
        endpoint->setHoldingUserCalls(true);
        main->holdBackForStartupTick(configMessage);
        main->loadTrayIconFiles();
        main->noteListenResult(listener.listen());
        main->loadBalanceFile();
        main->startStartupTimer();
        main->showAtStart();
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
    template <class T> T* InMain(const QString& name) const { return Find<T>(main.get(), name); }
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
inline TrayIcon* TrayItem(MainWindow& m) {
    return Program::Find<TrayIcon>(&m, QStringLiteral("TrayIcon"));
}

// The credit level the tray item shows, read from its hint text and named as
// the level's tray icon was: TrayIconGruen, TrayIconGelb or TrayIconRot; empty
// while the item is hidden.
inline QString ShownTray(MainWindow& m) {
    const TrayIcon* tray = TrayItem(m);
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

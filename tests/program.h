#pragma once

#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"
#include "ui/mainwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

// The main form as the program builds it, from a folder with its bolvander.cfg.
struct Program {
    QTemporaryDir dir;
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
    void Start() {
        main = std::make_unique<MainWindow>(dir.path() + "/");
        ask = std::make_unique<DataEntryDialog>();
        debug = std::make_unique<DebugWindow>(main.get());
        main->setDialogs(ask.get(), debug.get());
        main->showAtStart();
        QCoreApplication::processEvents();
    }
    // The port the program listens on, as its configuration names it.
    quint16 Port() const { return static_cast<quint16>(main->settings().port); }
    QString TraceText() const {
        debug->flushTraceView();
        return debug->m_traceView->toPlainText();
    }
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

inline QSystemTrayIcon* VisibleTray(MainWindow& m) {
    QSystemTrayIcon* visible = nullptr;
    int count = 0;
    for (QSystemTrayIcon* t : {m.m_okTrayIcon, m.m_lowTrayIcon, m.m_usedUpTrayIcon}) {
        if (t->isVisible()) {
            visible = t;
            ++count;
        }
    }
    return count == 1 ? visible : nullptr;
}

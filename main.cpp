// Bolvander: the desktop companion of the print-quota system. One instance per
// logged-in user; configured only by bolvander.cfg next to the executable.
#include "core/log.h"
#include "platform/application.h"
#include "platform/messageboxes.h"
#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"
#include "ui/mainwindow.h"

int main(int argc, char** argv) {
    // Qt's own event dispatcher serves the print server's connections with less
    // work per call than the GLib one; nothing here needs GLib's main loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bolvander"));
    // A tray program: closing a window other than the main form must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    setLogFailureHandler(&showMessageBoxLater);

    MainWindow mainWindow;
    DataEntryDialog dataEntryDialog;
    DebugWindow debugWindow(&mainWindow);
    mainWindow.setDialogs(&dataEntryDialog, &debugWindow);
    mainWindow.showAtStart();
    const int status = app.exec();
    setTraceSink(nullptr); // the debug window goes first when the forms are destroyed
    return status;
}

// Bolvander: the desktop companion of the print-quota system. One instance per
// logged-in user; configured only by bolvander.cfg next to the executable.
// Here the program starts: its parts are made and wired in DesktopProgram,
// which the tests share.
#include "core/settings.h"
#include "core/timings.h"
#include "platform/application.h"
#include "platform/displayplatform.h"
#include "platform/translations.h"
#include "ui/desktopprogram.h"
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
    const QString platformNote = chooseDisplayPlatform();
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bolvander"));
    // A tray program: closing a window other than the main form must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The configuration, read once; how long the program waits for things
    // (only tests change the defaults); the parts, made and wired, started.
    QByteArray configMessage;
    bool configFound = false;
    QString configUnreadable;
    const Settings settings =
        Settings::load(executableDirectory(), configMessage, configFound, configUnreadable);
    // The user's language, before the first window or text is made.
    installTranslations(settings.language);
    DesktopProgram program(settings, Timings::fromEnvironment(), configFound, configUnreadable);
    program.start(configMessage, platformNote);
    return app.exec();
}

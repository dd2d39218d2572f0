#pragma once

#include <QString>
#include <QStringView>

// How long the program waits for things, in one value with the defaults the
// program runs with, handed to the objects that wait. Only tests change them,
// to run in seconds what takes minutes at the defaults.
struct Timings {
    // From the start to the start-up tick: the first tray item and the held-back log lines.
    int startupTickMs = 3000;
    // From the start-up tick, how long a tray has to show the item before
    // the info window shows the credit instead.
    int trayWaitMs = 5000;
    // How long a connection may take to send its whole request, from its accept.
    int requestLimitMs = 60 * 1000;
    // How long an answered connection waits for the peer's end once the peer
    // has taken the whole answer, counted from the last byte it took.
    int lingerMs = 10 * 1000;
    // How long it waits while the peer takes nothing of an answer that is not through yet.
    int answerStallMs = 60 * 1000;
    // The addresses of the socket error line are looked up at most once in this time.
    int hostAddressReuseMs = 60 * 1000;
    // How long ifconfig and gsettings may run before they are ended.
    int commandLimitMs = 2000;

    // The defaults with the values that text names changed, as
    // "startupTick=200,trayWait=1000" (names without "Ms"; milliseconds);
    // names it does not know and values that are not positive numbers are
    // ignored.
    static Timings fromText(QStringView text);
    // The defaults, changed by the environment variable BOLVANDER_TEST_TIMINGS
    // when it is set: the tests' way to shorten the waits of the built program.
    static Timings fromEnvironment();
};

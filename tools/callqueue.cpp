#include "tools/callqueue.h"

#include "wire/descriptorlimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <algorithm>

namespace {
// Descriptors kept free beside the running calls' sockets: standard streams,
// Qt's event loop, the name lookups' sockets and the files read on the way.
constexpr qint64 kSpareDescriptors = 16;
} // namespace

int parallelWithinDescriptorLimit(int parallel) {
    const qint64 limit = raiseDescriptorLimit();
    if (limit < 0)
        return parallel;
    // Descriptors the tool holds already (none counted where /proc is missing).
    const qint64 open = QDir(QStringLiteral("/proc/self/fd"))
                            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                            .size();
    return int(std::clamp<qint64>(limit - open - kSpareDescriptors, 1, parallel));
}

void runCalls(const std::vector<std::unique_ptr<HostCall>>& calls, int parallel,
              const std::function<void(const HostCall&)>& reportInOrder) {
    std::vector<bool> finished(calls.size(), false);
    size_t started = 0;
    size_t printed = 0;
    int running = 0;
    bool startQueued = false;
    std::function<void()> startMore;
    // The next hosts start from the event loop, never from inside the end of
    // the one before: with thousands of hosts that fail at once (no route)
    // the ends would otherwise nest once per host and overflow the stack.
    const auto queueStart = [&] {
        if (startQueued)
            return;
        startQueued = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [&] {
            startQueued = false;
            startMore();
        });
    };
    startMore = [&] {
        while (running < parallel && started < calls.size()) {
            HostCall* call = calls[started].get();
            const size_t index = started++;
            ++running;
            QObject::connect(call, &HostCall::finished, call, [&, index] {
                --running;
                finished[index] = true;
                while (printed < calls.size() && finished[printed])
                    reportInOrder(*calls[printed++]);
                if (printed == calls.size())
                    QCoreApplication::exit(0);
                else
                    queueStart();
            });
            call->start();
        }
    };
    // Started from inside the loop: a connection that fails at once (no route)
    // reports its end to a running loop, which then ends.
    queueStart();
    QCoreApplication::exec();
}

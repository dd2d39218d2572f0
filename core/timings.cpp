/*
 * Reads comma-separated name=number items over a default-constructed Timings, so a malformed item
 * costs only itself and later items still count.
 */
#include "core/timings.h"

#include <QList>
#include <QtGlobal>

#include <array>
#include <utility>

Timings Timings::fromText(QStringView text) {
    Timings timings;
    // Names match exactly, case included; a new member needs a row here and a larger array size to
    // be settable.
    const std::array<std::pair<QStringView, int Timings::*>, 7> names{{
        {u"startupTick", &Timings::startupTickMs},
        {u"trayWait", &Timings::trayWaitMs},
        {u"requestLimit", &Timings::requestLimitMs},
        {u"linger", &Timings::lingerMs},
        {u"answerStall", &Timings::answerStallMs},
        {u"hostAddressReuse", &Timings::hostAddressReuseMs},
        {u"commandLimit", &Timings::commandLimitMs},
    }};
    for (QStringView item : text.split(u',')) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringView name = item.first(equals).trimmed();
        bool ok = false;
        const int value = item.sliced(equals + 1).trimmed().toInt(&ok);
        // Text beyond int's range fails too; "linger=5,linger=0" keeps 5, while
        // "linger=5,linger=7" ends at 7.
        if (!ok || value <= 0)
            continue;
        for (const auto& [known, member] : names) {
            if (name == known)
                timings.*member = value;
        }
    }
    return timings;
}

Timings Timings::fromEnvironment() {
    // Unset gives empty text, whose single item has no "=", so the defaults stay.
    return fromText(qEnvironmentVariable("BOLVANDER_TEST_TIMINGS"));
}

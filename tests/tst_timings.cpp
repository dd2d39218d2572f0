/*
 * Checks that Timings::fromText starts from built-in defaults and replaces only values that a
 * comma-separated list of name=value pairs sets to a positive whole number. One test pins the
 * defaults; the other runs once for each data row.
 */
#include "core/timings.h"

#include <QTest>

// The waits the program runs with, and how tests change them.
class TestTimings : public QObject {
    Q_OBJECT

private slots:
    void defaultsAreThoseTheProgramRunsWith() {
        const Timings t = Timings::fromText(u"");
        QCOMPARE(t.startupTickMs, 3000);
        QCOMPARE(t.trayWaitMs, 5000);
        QCOMPARE(t.requestLimitMs, 60000);
        QCOMPARE(t.lingerMs, 10000);
        QCOMPARE(t.answerStallMs, 60000);
        QCOMPARE(t.hostAddressReuseMs, 60000);
        QCOMPARE(t.commandLimitMs, 2000);
    }

    void textChangesTheNamedValuesOnly_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("startupTickMs");
        QTest::addColumn<int>("requestLimitMs");
        QTest::newRow("two values") << "startupTick=200,requestLimit=1500" << 200 << 1500;
        QTest::newRow("blanks") << " startupTick = 200 , requestLimit= 1500" << 200 << 1500;
        // The text uses startupTick, without the field's Ms. A wrong name is skipped without
        // discarding the valid pair after it, so the result is 3000 and 1500.
        QTest::newRow("unknown name") << "startup=200,requestLimit=1500" << 3000 << 1500;
        QTest::newRow("not a number") << "startupTick=kurz" << 3000 << 60000;
        QTest::newRow("zero or negative") << "startupTick=0,requestLimit=-5" << 3000 << 60000;
        QTest::newRow("no equals sign") << "startupTick" << 3000 << 60000;
    }
    void textChangesTheNamedValuesOnly() {
        QFETCH(QString, text);
        QFETCH(int, startupTickMs);
        QFETCH(int, requestLimitMs);
        const Timings t = Timings::fromText(text);
        QCOMPARE(t.startupTickMs, startupTickMs);
        QCOMPARE(t.requestLimitMs, requestLimitMs);
        // No row names this value, so it must keep its default whatever else the text changes.
        QCOMPARE(t.trayWaitMs, 5000);
    }
};

QTEST_GUILESS_MAIN(TestTimings)
#include "tst_timings.moc"

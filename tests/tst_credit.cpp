#include "core/constants.h"
#include "core/credit.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(CreditLevel)

// The credit as the displays see it, without any widget: its levels, what a
// print server's message does to it, and confirmed costs.
class TestCredit : public QObject {
    Q_OBJECT
private slots:
    void levels_data() {
        QTest::addColumn<qint32>("amount");
        QTest::addColumn<CreditLevel>("tray");
        QTest::addColumn<CreditLevel>("window");
        QTest::newRow("above threshold") << 201 << CreditLevel::Ok << CreditLevel::Ok;
        QTest::newRow("at threshold") << 200 << CreditLevel::Low << CreditLevel::Ok;
        QTest::newRow("below threshold") << 199 << CreditLevel::Low << CreditLevel::Low;
        QTest::newRow("used up") << 0 << CreditLevel::UsedUp << CreditLevel::UsedUp;
        QTest::newRow("negative") << -50 << CreditLevel::Low << CreditLevel::Low;
        QTest::newRow("no information") << kUnknownCredit << CreditLevel::Low << CreditLevel::Ok;
        QTest::newRow("below no information") << kUnknownCredit - 1 << CreditLevel::Low << CreditLevel::Ok;
    }
    void levels() {
        QFETCH(qint32, amount);
        QFETCH(CreditLevel, tray);
        QFETCH(CreditLevel, window);
        Credit credit(200, "Guthabeneinheiten");
        QSignalSpy changed(&credit, &Credit::changed);
        credit.setAmount(amount);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(credit.amount(), amount);
        QCOMPARE(credit.trayLevel(), tray);
        QCOMPARE(credit.infoWindowLevel(), window);
    }

    void startsWithoutInformation() {
        const Credit credit(200, "Euro");
        QVERIFY(!credit.isKnown());
        QCOMPARE(credit.amount(), kUnknownCredit);
        QCOMPARE(credit.boxText(),
                 QString("Ihr Druckkontingent beträgt:\n\nLeider keine Information verfügbar."));
    }

    void boxText_data() {
        QTest::addColumn<qint32>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1250") << 1250 << "12.50 Euro";
        QTest::newRow("-5") << -5 << "-0.05 Euro";
        QTest::newRow("-999") << -999 << "-9.99 Euro";
        QTest::newRow("-1000") << -1000 << "Leider keine Information verfügbar.";
        QTest::newRow("largest") << 2147483647 << "21474836.47 Euro";
    }
    void boxText() {
        QFETCH(qint32, amount);
        QFETCH(QString, shown);
        Credit credit(200, "Euro");
        credit.setAmount(amount);
        QCOMPARE(credit.boxText(), "Ihr Druckkontingent beträgt:\n\n" + shown);
    }

    void analyseMessage_data() {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint32>("before");
        QTest::addColumn<qint32>("after");
        QTest::addColumn<qint32>("cost");
        QTest::addColumn<CreditLevel>("tray");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<int>("changes"); // emissions of changed
        const QByteArray unit = "Guthabeneinheiten";
        const QByteArray credit = "Damit verfügen Sie über 12,50 Guthabeneinheiten.";
        const QByteArray cost = " Der Druck und wird 0,30 Guthabeneinheiten kosten.";
        const QByteArray usedUp = "Ihr Druckkontingent ist vollständig aufgebraucht.";
        const QByteArray low = "Das Guthaben auf Ihrem Druckkontingent ist gering.";
        QTest::newRow("unit rewritten")
            << QByteArray("Euro") << credit + cost << kUnknownCredit << 1250 << 30 << CreditLevel::Ok
            << QByteArray("Damit verfügen Sie über 12,50 Euro. Der Druck und wird 0,30 Euro kosten.") << 1;
        QTest::newRow("default unit")
            << unit << credit + cost << kUnknownCredit << 1250 << 30 << CreditLevel::Ok << credit + cost << 1;
        QTest::newRow("other unit word ignored")
            << unit << QByteArray("Damit verfügen Sie über 5 Euro.") << 700 << 700 << 0 << CreditLevel::Ok
            << QByteArray("Damit verfügen Sie über 5 Euro.") << 0;
        QTest::newRow("used up") << unit << usedUp << 500 << 0 << 0 << CreditLevel::UsedUp << usedUp << 1;
        // The tray warns, the amount stays.
        QTest::newRow("low") << unit << low << 5000 << 5000 << 0 << CreditLevel::Low << low << 1;
        // A named cost outweighs the used-up sentence.
        QTest::newRow("cost and used up")
            << unit << usedUp + cost << 500 << 500 << 30 << CreditLevel::Ok << usedUp + cost << 0;
        QTest::newRow("credit and used up") << unit << credit + " " + usedUp << 500 << 0 << 0
                                            << CreditLevel::UsedUp << credit + " " + usedUp << 1;
        QTest::newRow("credit and low")
            << unit << credit + " " + low << 500 << 1250 << 0 << CreditLevel::Low << credit + " " + low << 1;
        QTest::newRow("rounding") << unit << QByteArray("Damit verfügen Sie über 3,456 Guthabeneinheiten.")
                                  << kUnknownCredit << 346 << 0 << CreditLevel::Ok
                                  << QByteArray("Damit verfügen Sie über 3,456 Guthabeneinheiten.") << 1;
        QTest::newRow("credit does not convert")
            << unit << QByteArray("Damit verfügen Sie über 1.234,50 Guthabeneinheiten.") << 800 << 800 << 0
            << CreditLevel::Ok << QByteArray("Damit verfügen Sie über 1.234,50 Guthabeneinheiten.") << 0;
        QTest::newRow("no end marker") << unit << QByteArray("Damit verfügen Sie über 12") << 800 << 800 << 0
                                       << CreditLevel::Ok << QByteArray("Damit verfügen Sie über 12") << 0;
        QTest::newRow("cost ends the text")
            << unit << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.") << 800 << 800 << 100
            << CreditLevel::Ok << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.") << 0;
        QTest::newRow("cost does not convert")
            << unit << QByteArray("und wird viel Guthabeneinheiten kosten.") << 800 << 800 << 0
            << CreditLevel::Ok << QByteArray("und wird viel Guthabeneinheiten kosten.") << 0;
    }
    void analyseMessage() {
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, text);
        QFETCH(qint32, before);
        QFETCH(qint32, after);
        QFETCH(qint32, cost);
        QFETCH(CreditLevel, tray);
        QFETCH(QByteArray, shown);
        QFETCH(int, changes);
        Credit credit(200, QString::fromUtf8(unit));
        credit.setAmount(before);
        QSignalSpy changed(&credit, &Credit::changed);
        QByteArray message = text;
        QCOMPARE(credit.analyseMessage(message), cost);
        QCOMPARE(message, shown);
        QCOMPARE(credit.amount(), after);
        QCOMPARE(credit.trayLevel(), tray);
        QCOMPARE(changed.size(), changes);
    }

    // A low warning holds until the amount changes, by a cost or a new amount.
    void lowWarningHoldsUntilTheAmountChanges() {
        Credit credit(200, "Guthabeneinheiten");
        credit.setAmount(5000);
        credit.warnLow();
        QCOMPARE(credit.trayLevel(), CreditLevel::Low);
        QCOMPARE(credit.infoWindowLevel(), CreditLevel::Ok);
        QByteArray nothing = "Ihr Auftrag wurde gedruckt.";
        credit.analyseMessage(nothing);
        QCOMPARE(credit.trayLevel(), CreditLevel::Low);
        credit.deduct(100);
        QCOMPARE(credit.amount(), 4900);
        QCOMPARE(credit.trayLevel(), CreditLevel::Ok);
        credit.warnLow();
        credit.setAmount(4900);
        QCOMPARE(credit.trayLevel(), CreditLevel::Ok);
    }

    void deduct_data() {
        QTest::addColumn<qint32>("before");
        QTest::addColumn<qint32>("cost");
        QTest::addColumn<qint32>("after");
        QTest::newRow("ordinary") << 1000 << 250 << 750;
        QTest::newRow("to zero") << 500 << 500 << 0;
        QTest::newRow("below zero") << 100 << 250 << -150;
        // Without information the amount stays below kUnknownCredit: still no information.
        QTest::newRow("no information") << kUnknownCredit << 100 << kUnknownCredit - 100;
        QTest::newRow("saturates low")
            << std::numeric_limits<qint32>::min() + 5 << 100 << std::numeric_limits<qint32>::min();
        QTest::newRow("saturates high")
            << std::numeric_limits<qint32>::max() - 5 << -100 << std::numeric_limits<qint32>::max();
    }
    void deduct() {
        QFETCH(qint32, before);
        QFETCH(qint32, cost);
        QFETCH(qint32, after);
        Credit credit(200, "Guthabeneinheiten");
        credit.setAmount(before);
        QSignalSpy changed(&credit, &Credit::changed);
        credit.deduct(cost);
        QCOMPARE(credit.amount(), after);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCredit)
#include "tst_credit.moc"

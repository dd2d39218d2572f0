/*
 * Checks Credit on its own, and CreditNotices, which turns its level changes into notifications,
 * against tables of amounts and German print server messages. Amounts are whole hundredths, so
 * 12,50 in a message is 1250 in a row. A slot ending in _data fills the table for the slot it is
 * named after, which QtTest then runs once per row with a fresh Credit. The two notice tests
 * instead carry one Credit and one CreditNotices through a sequence; a notice depends on the level
 * seen before, so their steps cannot be reordered.
 */
#include "core/credit.h"
#include "core/creditnotices.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <optional>

// A credit amount in hundredths; nothing while nothing is known.
using Amount = std::optional<qint32>;

// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH store a cell
// and check that its type matches the column.
Q_DECLARE_METATYPE(CreditLevel)
Q_DECLARE_METATYPE(Amount)

// The credit as the displays see it, without any widget: its levels, what a
// print server's message does to it, and confirmed costs.
class TestCredit : public QObject {
    Q_OBJECT
private slots:
    // The tray and the info window judge the same amount by different limits: the tray is low from
    // the threshold downwards, the window only below it. With threshold 200, an amount of 200 is
    // therefore Low in the tray and Ok in the window, and 199 is Low in both.
    void levels_data() {
        QTest::addColumn<qint32>("threshold");
        QTest::addColumn<qint32>("amount");
        QTest::addColumn<CreditLevel>("tray");
        QTest::addColumn<CreditLevel>("window");
        QTest::newRow("above threshold") << 200 << 201 << CreditLevel::Ok << CreditLevel::Ok;
        QTest::newRow("at threshold") << 200 << 200 << CreditLevel::Low << CreditLevel::Ok;
        QTest::newRow("below threshold") << 200 << 199 << CreditLevel::Low << CreditLevel::Low;
        // Exactly zero is used up whatever the threshold; a debt is merely low. The overdraft row
        // with amount 0 shows that this holds even where 0 lies far above a threshold of -5000.
        QTest::newRow("used up") << 200 << 0 << CreditLevel::UsedUp << CreditLevel::UsedUp;
        QTest::newRow("negative") << 200 << -50 << CreditLevel::Low << CreditLevel::Low;
        // A debt of ten units or more is an amount like any other.
        QTest::newRow("-1000") << 200 << -1000 << CreditLevel::Low << CreditLevel::Low;
        QTest::newRow("-1001") << 200 << -1001 << CreditLevel::Low << CreditLevel::Low;
        QTest::newRow("lowest") << 200 << std::numeric_limits<qint32>::min() << CreditLevel::Low
                                << CreditLevel::Low;
        // With an overdraft of 50 units, a debt of 10 is still enough credit.
        QTest::newRow("overdraft, -1000") << -5000 << -1000 << CreditLevel::Ok << CreditLevel::Ok;
        QTest::newRow("overdraft, at threshold") << -5000 << -5000 << CreditLevel::Low << CreditLevel::Ok;
        QTest::newRow("overdraft, beyond") << -5000 << -5001 << CreditLevel::Low << CreditLevel::Low;
        QTest::newRow("overdraft, used up") << -5000 << 0 << CreditLevel::UsedUp << CreditLevel::UsedUp;
    }
    // Sets one amount on a new credit and reads both levels from it. The spy is attached before
    // setAmount, so the single expected emission is the one for going from unknown to known.
    void levels() {
        QFETCH(qint32, threshold);
        QFETCH(qint32, amount);
        QFETCH(CreditLevel, tray);
        QFETCH(CreditLevel, window);
        Credit credit(threshold, "Guthabeneinheiten");
        QSignalSpy changed(&credit, &Credit::changed);
        credit.setAmount(amount);
        QCOMPARE(changed.size(), 1);
        QVERIFY(credit.isKnown());
        QCOMPARE(credit.amount(), Amount(amount));
        QCOMPARE(credit.trayLevel(), tray);
        QCOMPARE(credit.infoWindowLevel(), window);
    }

    // Until a file or a message tells an amount, the credit is unknown: the
    // tray warns, the window keeps its ordinary colour, the box says so, for
    // any threshold.
    void startsWithoutInformation_data() {
        QTest::addColumn<qint32>("threshold");
        QTest::newRow("ordinary") << 200;
        QTest::newRow("overdraft") << -5000;
        // Even an unknown credit with a threshold of -100000 must be low in the tray. If the
        // missing amount were replaced by some ordinary number and compared with the threshold,
        // this row would come out as Ok.
        QTest::newRow("below the old marker") << -100000;
    }
    void startsWithoutInformation() {
        QFETCH(qint32, threshold);
        // The credit is const and no amount is set, so the checks see the state left by the
        // constructor, and the getters must work without changing anything.
        const Credit credit(threshold, "Euro");
        QVERIFY(!credit.isKnown());
        QCOMPARE(credit.amount(), Amount());
        QCOMPARE(credit.trayLevel(), CreditLevel::Low);
        QCOMPARE(credit.infoWindowLevel(), CreditLevel::Ok);
        QCOMPARE(credit.boxText(),
                 QString("Ihr Druckkontingent beträgt:\n\nLeider keine Information verfügbar."));
    }

    // The text is built from whole hundredths, with a point and two digits whatever the amount.
    // Debts need care with the sign: -5 divided by 100 is 0 in integers, which has no sign, yet
    // the text must read -0.05.
    void boxText_data() {
        QTest::addColumn<qint32>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("1250") << 1250 << "12.50 Euro";
        QTest::newRow("-5") << -5 << "-0.05 Euro";
        QTest::newRow("-999") << -999 << "-9.99 Euro";
        QTest::newRow("-1000") << -1000 << "-10.00 Euro";
        QTest::newRow("-1001") << -1001 << "-10.01 Euro";
        QTest::newRow("largest") << 2147483647 << "21474836.47 Euro";
        // The lowest qint32 has no positive counterpart in 32 bits, so taking its absolute value
        // in that type would overflow. The expected text still has the full magnitude,
        // 21474836.48.
        QTest::newRow("lowest") << std::numeric_limits<qint32>::min() << "-21474836.48 Euro";
    }
    void boxText() {
        QFETCH(qint32, amount);
        QFETCH(QString, shown);
        Credit credit(200, "Euro");
        credit.setAmount(amount);
        QCOMPARE(credit.boxText(), "Ihr Druckkontingent beträgt:\n\n" + shown);
    }

    // Each row gives a message and the state before it, then what must hold afterwards. The cost
    // column is the value analyseMessage returns; it is not taken off the amount, as the first row
    // shows: credit 12,50 and cost 0,30 leave 1250, not 1220.
    void analyseMessage_data() {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Amount>("before");
        QTest::addColumn<Amount>("after");
        QTest::addColumn<qint32>("cost");
        QTest::addColumn<CreditLevel>("tray");
        QTest::addColumn<QByteArray>("shown");
        // This counts emissions, not differences in the amount: a low warning emits once although
        // the amount stays, while a message that only names a cost emits nothing.
        QTest::addColumn<int>("changes"); // emissions of changed
        const QByteArray unit = "Guthabeneinheiten";
        const QByteArray credit = "Damit verfügen Sie über 12,50 Guthabeneinheiten.";
        // The leading space lets this sentence follow another one directly, as in credit + cost.
        const QByteArray cost = " Der Druck und wird 0,30 Guthabeneinheiten kosten.";
        const QByteArray usedUp = "Ihr Druckkontingent ist vollständig aufgebraucht.";
        const QByteArray low = "Das Guthaben auf Ihrem Druckkontingent ist gering.";
        const Amount unknown;
        // The sentences come in with the word Guthabeneinheiten, and the configured unit replaces
        // it in the text to be shown. Amount and cost must be found all the same, so the lookup
        // and the replacement have to agree on the unit word.
        QTest::newRow("unit rewritten")
            << QByteArray("Euro") << credit + cost << unknown << Amount(1250) << 30 << CreditLevel::Ok
            << QByteArray("Damit verfügen Sie über 12,50 Euro. Der Druck und wird 0,30 Euro kosten.") << 1;
        QTest::newRow("default unit") << unit << credit + cost << unknown << Amount(1250) << 30
                                      << CreditLevel::Ok << credit + cost << 1;
        // With the unit left at its default, a number followed by Euro is not a credit statement:
        // the amount stays 700 and nothing is emitted.
        QTest::newRow("other unit word ignored")
            << unit << QByteArray("Damit verfügen Sie über 5 Euro.") << Amount(700) << Amount(700) << 0
            << CreditLevel::Ok << QByteArray("Damit verfügen Sie über 5 Euro.") << 0;
        QTest::newRow("used up") << unit << usedUp << Amount(500) << Amount(0) << 0 << CreditLevel::UsedUp
                                 << usedUp << 1;
        QTest::newRow("used up, nothing known")
            << unit << usedUp << unknown << Amount(0) << 0 << CreditLevel::UsedUp << usedUp << 1;
        // The tray warns, the amount stays.
        QTest::newRow("low") << unit << low << Amount(5000) << Amount(5000) << 0 << CreditLevel::Low << low
                             << 1;
        QTest::newRow("low, nothing known")
            << unit << low << unknown << unknown << 0 << CreditLevel::Low << low << 1;
        // A named cost outweighs the used-up sentence.
        QTest::newRow("cost and used up") << unit << usedUp + cost << Amount(500) << Amount(500) << 30
                                          << CreditLevel::Ok << usedUp + cost << 0;
        // The used-up sentence wins over the 12,50 named in the same message. The amount ends at 0
        // with one emission, so a listener is not told of 1250 in between.
        QTest::newRow("credit and used up") << unit << credit + " " + usedUp << Amount(500) << Amount(0) << 0
                                            << CreditLevel::UsedUp << credit + " " + usedUp << 1;
        QTest::newRow("credit and low") << unit << credit + " " + low << Amount(500) << Amount(1250) << 0
                                        << CreditLevel::Low << credit + " " + low << 1;
        // A third decimal is rounded, not cut off: 3,456 units are 345.6 hundredths and become
        // 346.
        QTest::newRow("rounding") << unit << QByteArray("Damit verfügen Sie über 3,456 Guthabeneinheiten.")
                                  << unknown << Amount(346) << 0 << CreditLevel::Ok
                                  << QByteArray("Damit verfügen Sie über 3,456 Guthabeneinheiten.") << 1;
        // A debt of ten units read from a message is that debt, not "no information".
        QTest::newRow("debt of ten units")
            << unit << QByteArray("Damit verfügen Sie über -10,00 Guthabeneinheiten.") << unknown
            << Amount(-1000) << 0 << CreditLevel::Low
            << QByteArray("Damit verfügen Sie über -10,00 Guthabeneinheiten.") << 1;
        // A point as thousands separator makes the number unreadable. The former 800 must then
        // stay, rather than become 0 or a number read from only part of the digits.
        QTest::newRow("credit does not convert")
            << unit << QByteArray("Damit verfügen Sie über 1.234,50 Guthabeneinheiten.") << Amount(800)
            << Amount(800) << 0 << CreditLevel::Ok
            << QByteArray("Damit verfügen Sie über 1.234,50 Guthabeneinheiten.") << 0;
        // The number counts only when the unit word follows it. A message cut off after 12 might
        // have lost digits, so it changes nothing.
        QTest::newRow("no end marker")
            << unit << QByteArray("Damit verfügen Sie über 12") << Amount(800) << Amount(800) << 0
            << CreditLevel::Ok << QByteArray("Damit verfügen Sie über 12") << 0;
        QTest::newRow("cost ends the text")
            << unit << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.") << Amount(800) << Amount(800)
            << 100 << CreditLevel::Ok << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.") << 0;
        // The cost is returned as 100 even while the credit is unknown, and the credit stays
        // unknown: a cost alone gives no starting amount to count from.
        QTest::newRow("cost, nothing known")
            << unit << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.") << unknown << unknown << 100
            << CreditLevel::Low << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.") << 0;
        QTest::newRow("cost does not convert")
            << unit << QByteArray("und wird viel Guthabeneinheiten kosten.") << Amount(800) << Amount(800)
            << 0 << CreditLevel::Ok << QByteArray("und wird viel Guthabeneinheiten kosten.") << 0;
    }
    // Runs one message through a credit with threshold 200. The starting amount is set before the
    // spy is attached, so its own emission is not counted among the changes.
    void analyseMessage() {
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, text);
        QFETCH(Amount, before);
        QFETCH(Amount, after);
        QFETCH(qint32, cost);
        QFETCH(CreditLevel, tray);
        QFETCH(QByteArray, shown);
        QFETCH(int, changes);
        Credit credit(200, QString::fromUtf8(unit));
        if (before)
            credit.setAmount(*before);
        QSignalSpy changed(&credit, &Credit::changed);
        // analyseMessage rewrites the unit in the array it is given, so it works on a copy, and
        // the copy is compared with the shown column only after the call.
        QByteArray message = text;
        QCOMPARE(credit.analyseMessage(message), cost);
        QCOMPARE(message, shown);
        QCOMPARE(credit.amount(), after);
        QCOMPARE(credit.trayLevel(), tray);
        QCOMPARE(changed.size(), changes);
    }

    // A low warning holds until the amount changes, by a cost or a new amount.
    void lowWarningHoldsUntilTheAmountChanges() {
        // 5000 is far above the threshold, so the low level in the tray can only come from the
        // warning. The info window goes by the amount alone and stays Ok.
        Credit credit(200, "Guthabeneinheiten");
        credit.setAmount(5000);
        credit.warnLow();
        QCOMPARE(credit.trayLevel(), CreditLevel::Low);
        QCOMPARE(credit.infoWindowLevel(), CreditLevel::Ok);
        QByteArray nothing = "Ihr Auftrag wurde gedruckt.";
        credit.analyseMessage(nothing);
        QCOMPARE(credit.trayLevel(), CreditLevel::Low);
        credit.deduct(100);
        QCOMPARE(credit.amount(), Amount(4900));
        QCOMPARE(credit.trayLevel(), CreditLevel::Ok);
        // The amount is already 4900 here, so setting it again clears the warning without any
        // difference in the number. Stating an amount is enough; a maintainer who skips equal
        // values in setAmount would leave the tray low.
        credit.warnLow();
        credit.setAmount(4900);
        QCOMPARE(credit.trayLevel(), CreditLevel::Ok);
    }

    // A negative cost is a refund: -1000 less -1100 gives 100. That is still low, since 100 is
    // below the threshold of 200.
    void deduct_data() {
        QTest::addColumn<Amount>("before");
        QTest::addColumn<qint32>("cost");
        QTest::addColumn<Amount>("after");
        QTest::addColumn<CreditLevel>("tray");
        QTest::newRow("ordinary") << Amount(1000) << 250 << Amount(750) << CreditLevel::Ok;
        QTest::newRow("to zero") << Amount(500) << 500 << Amount(0) << CreditLevel::UsedUp;
        QTest::newRow("below zero") << Amount(100) << 250 << Amount(-150) << CreditLevel::Low;
        QTest::newRow("to a debt of ten units") << Amount(0) << 1000 << Amount(-1000) << CreditLevel::Low;
        QTest::newRow("from a debt of ten units")
            << Amount(-1000) << -1100 << Amount(100) << CreditLevel::Low;
        // A cost says nothing about a credit nobody knows.
        QTest::newRow("no information") << Amount() << 100 << Amount() << CreditLevel::Low;
        QTest::newRow("no information, refund") << Amount() << -100 << Amount() << CreditLevel::Low;
        // The result is held at the limits of qint32 instead of wrapping round. Five above the
        // minimum less 100 would otherwise turn a huge debt into a huge credit.
        QTest::newRow("saturates low") << Amount(std::numeric_limits<qint32>::min() + 5) << 100
                                       << Amount(std::numeric_limits<qint32>::min()) << CreditLevel::Low;
        QTest::newRow("saturates high") << Amount(std::numeric_limits<qint32>::max() - 5) << -100
                                        << Amount(std::numeric_limits<qint32>::max()) << CreditLevel::Ok;
    }
    void deduct() {
        QFETCH(Amount, before);
        QFETCH(qint32, cost);
        QFETCH(Amount, after);
        QFETCH(CreditLevel, tray);
        Credit credit(200, "Guthabeneinheiten");
        if (before)
            credit.setAmount(*before);
        QSignalSpy changed(&credit, &Credit::changed);
        credit.deduct(cost);
        QCOMPARE(credit.amount(), after);
        QCOMPARE(credit.trayLevel(), tray);
        // One emission is expected in each row, including those where the credit is unknown and
        // stays so. Listeners therefore cannot take the signal as proof that there is an amount.
        QCOMPARE(changed.size(), 1);
    }

    // The print server's messages in a row, each with the notification it
    // brings ("summary | body", "!" before a critical one), or none: one
    // each time the tray's level becomes low or used up, none for a message
    // that states the same level or moves the amount within it.
    void noticesFollowTheLevel() {
        // The steps build on one another: 1,50 brings a notice because the level falls from Ok to
        // Low, then 1,20 brings none because it is still Low. After 12,50 has restored Ok, the
        // next low message is reported again.
        const struct {
            const char* message;
            const char* notice;
        } steps[] = {
            {"Ihr Auftrag wurde gedruckt.", ""}, // nothing known yet, though the tray shows low
            {"Damit verfügen Sie über 12,50 Guthabeneinheiten.", ""},
            {"Damit verfügen Sie über 1,50 Guthabeneinheiten.",
             "Druckguthaben gering | Ihr Druckkontingent beträgt nur noch 1.50 Guthabeneinheiten."},
            {"Damit verfügen Sie über 1,50 Guthabeneinheiten.", ""},
            {"Damit verfügen Sie über 1,20 Guthabeneinheiten.", ""},
            {"Das Guthaben auf Ihrem Druckkontingent ist gering.", ""},
            {"Ihr Druckkontingent ist vollständig aufgebraucht.",
             "!Druckguthaben ausgeschöpft | Ihr Druckkontingent ist ausgeschöpft: 0.00 Guthabeneinheiten."},
            {"Ihr Druckkontingent ist vollständig aufgebraucht.", ""},
            {"Damit verfügen Sie über 12,50 Guthabeneinheiten.", ""},
            // A message that calls the credit low makes it low, whatever the amount.
            {"Das Guthaben auf Ihrem Druckkontingent ist gering.",
             "Druckguthaben gering | Ihr Druckkontingent beträgt nur noch 12.50 Guthabeneinheiten."},
            {"Damit verfügen Sie über 12,50 Guthabeneinheiten.", ""},
            {"Damit verfügen Sie über 0,00 Guthabeneinheiten.",
             "!Druckguthaben ausgeschöpft | Ihr Druckkontingent ist ausgeschöpft: 0.00 Guthabeneinheiten."},
        };
        Credit credit(200, "Guthabeneinheiten");
        CreditNotices notices;
        // The tray level is already Low here, but only for want of information, and that must not
        // greet the user with a notice.
        QVERIFY(!notices.follow(credit)); // at start, nothing known
        for (const auto& step : steps) {
            QByteArray message(step.message);
            credit.analyseMessage(message);
            const std::optional<CreditNotice> notice = notices.follow(credit);
            // The three parts are folded into one string so that a step can be compared in one go.
            // No notice gives an empty string, which matches the empty text in the table.
            const QString shown =
                notice ? (notice->critical ? "!" : "") + notice->summary + " | " + notice->body : QString();
            QCOMPARE(shown, QString::fromUtf8(step.notice));
        }
    }

    // The administrator's texts, with the amount for each %1 and any other
    // '%' as written; a low credit of unknown amount says so.
    void noticeTexts() {
        // The four texts are the summary and body for low, then the summary and body for used up.
        // The low body holds %1 twice, a bare percent sign and a %2, of which only the %1 places
        // may be filled.
        CreditNotices notices(NoticeTexts{"Wenig", "Noch %1 (10 % von %1, %2)", "Leer", "Nichts mehr"});
        Credit credit(200, "Seiten");
        // Unlike a credit about which nothing was said, one that was expressly called low does
        // bring a notice, even without an amount.
        credit.warnLow();
        QCOMPARE(notices.follow(credit)->body, QString("Noch unbekannt (10 % von unbekannt, %2)"));
        // Learning the amount ends the warning, but 150 is below the threshold, so the level stays
        // Low and no second notice follows.
        credit.setAmount(150);
        QVERIFY(!notices.follow(credit));
        credit.setAmount(0);
        const std::optional<CreditNotice> usedUp = notices.follow(credit);
        QCOMPARE(usedUp->summary + "/" + usedUp->body, QString("Leer/Nichts mehr"));
        QCOMPARE(usedUp->level, CreditLevel::UsedUp);
        // Coming up from 0 to 120 is also a change to Low, so it is announced again, though not as
        // critical.
        credit.setAmount(120);
        const std::optional<CreditNotice> low = notices.follow(credit);
        QCOMPARE(low->summary + "/" + low->body,
                 QString("Wenig/Noch 1.20 Seiten (10 % von 1.20 Seiten, %2)"));
        QVERIFY(!low->critical);
    }
};

// Needs no display: this main creates only a QCoreApplication, which is enough for signals and the
// spy. The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCredit)
#include "tst_credit.moc"

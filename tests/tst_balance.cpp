/*
 * Checks that parseBalance picks the amount between the start and end markers of a balance text
 * and turns it into whole hundredths, and that readTextFile evens out line breaks. The balance
 * cases are rows of input, success flag and expected credit, all run through one test body. The
 * file case writes its own input into a temporary directory.
 */
#include "core/balance.h"
#include "core/constants.h"
#include "core/files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBalance : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint32>("quota");
        const QByteArray start = "Account balance :";
        QTest::newRow("point") << start + " 12.34\nTotal paid : 3\n" << true << 1234;
        QTest::newRow("comma") << start + " 12,5\nTotal paid\n" << true << 1250;
        QTest::newRow("negative") << start + " -3.00\nTotal paid\n" << true << -300;
        QTest::newRow("debt of ten units") << start + " -10.00\nTotal paid\n" << true << -1000;
        // 0.125 is exactly 12.5 hundredths, a true tie that binary floating point holds without
        // error, so it goes to the even 12 and not to 13.
        QTest::newRow("tie to even") << start + " 0.125\nTotal paid\n" << true << 12;
        QTest::newRow("no end marker") << start + " 7" << true << 700;
        QTest::newRow("tabs and breaks") << "Kopf\n" + start + "\t\n 5 \n\nTotal paid" << true << 500;
        QTest::newRow("only blanks") << start + "  \n \nTotal paid\n" << false << kUnknownCredit;
        QTest::newRow("no start marker") << QByteArray("Total paid 5\n") << false << kUnknownCredit;
        QTest::newRow("lower case marker")
            << QByteArray("account balance : 5\nTotal paid") << false << kUnknownCredit;
        // Amounts that do not convert leave the credit unknown instead of "used up".
        QTest::newRow("words after, no end") << start + " 7 Euro" << false << kUnknownCredit;
        QTest::newRow("thousands separator") << start + " 1.234,50\nTotal paid" << false << kUnknownCredit;
        // In hundredths this would be 9999999900, above the qint32 maximum of 2147483647.
        QTest::newRow("too large") << start + " 99999999\nTotal paid" << false << kUnknownCredit;
    }
    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(qint32, quota);
        const std::optional<qint32> credit = parseBalance(text);
        // Checked apart from the amount, since value_or below would hide a missing value behind
        // kUnknownCredit.
        QCOMPARE(credit.has_value(), ok);
        QCOMPARE(credit.value_or(kUnknownCredit), quota);
    }

    void readFileLines() {
        QTemporaryDir dir;
        QFile f(dir.filePath("b.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // CR LF, a lone CR and a lone LF each end one line; the unfinished last line gains a
        // break.
        f.write("a\r\nb\rc\nd");
        f.close();
        QByteArray text;
        QVERIFY(readTextFile(f.fileName(), text));
        QCOMPARE(text, QByteArray("a\nb\nc\nd\n"));
        QVERIFY(!readTextFile(dir.filePath("none.txt"), text));
    }
};

QTEST_APPLESS_MAIN(TestBalance)
#include "tst_balance.moc"

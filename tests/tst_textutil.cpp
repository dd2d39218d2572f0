/*
 * Fixes the exact behaviour of the helpers that read addresses, numbers and marked pieces of text,
 * mostly at the edges where a lenient reading would give a wrong result. Apart from
 * textBetweenMarkers, each test is a table: the _data slot lists inputs with expected results, and
 * the slot of the same name passes one row to one function. The tests share no state. Some texts
 * recur in several tables, such as "1.234,50" and "1..2.3", because the helpers must agree on
 * them.
 */
#include "core/textutil.h"

#include <QTest>

class TestTextUtil : public QObject {
    Q_OBJECT
private slots:
    // Blanks are allowed around the address but not inside it, and exactly four parts are needed.
    void addressValidation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.20" << true;
        QTest::newRow("leading zeros") << "010.001.0.9" << true;
        QTest::newRow("blanks around") << "  10.0.0.1\t" << true;
        QTest::newRow("wildcard") << "*" << false;
        QTest::newRow("three parts") << "192.168.1" << false;
        QTest::newRow("empty part") << "1..2.3" << false;
        QTest::newRow("over 255") << "256.1.1.1" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("letters") << "a.b.c.d" << false;
        QTest::newRow("inner blank") << "1.2. 3.4" << false;
        // The value of a part counts, not its length: ten digits are fine as long as they come to
        // 1.
        QTest::newRow("long zeros") << "0000000001.2.3.4" << true;
        QTest::newRow("empty") << "" << false;
    }
    void addressValidation() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidIPv4(text), valid);
    }

    // Which peers an accepted-address value lets in: addresses are compared as
    // numbers, each part read as the validation reads it (decimal, leading
    // zeros allowed), so a value that passes validation matches its peer.
    void addressAdmission_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("same text") << "10.0.0.1"
                                   << "10.0.0.1" << true;
        QTest::newRow("other host") << "10.0.0.1"
                                    << "10.0.0.2" << false;
        QTest::newRow("leading zero") << "010.0.0.1"
                                      << "10.0.0.1" << true;
        QTest::newRow("leading zero is decimal, not octal") << "010.0.0.1"
                                                            << "8.0.0.1" << false;
        QTest::newRow("leading zeros everywhere") << "010.001.000.009"
                                                  << "10.1.0.9" << true;
        QTest::newRow("many leading zeros") << "0000000001.2.3.4"
                                            << "1.2.3.4" << true;
        QTest::newRow("zero part") << "127.0.0.01"
                                   << "127.0.0.1" << true;
        QTest::newRow("blanks around") << "  10.0.0.1\t"
                                       << "10.0.0.1" << true;
        QTest::newRow("wildcard") << "*"
                                  << "192.168.7.7" << true;
        // An empty value admits nobody, not even the local host.
        QTest::newRow("empty value") << ""
                                     << "127.0.0.1" << false;
        QTest::newRow("invalid value") << "1..2.3"
                                       << "1.0.2.3" << false;
        // Cut to eight bits, 256 would become 0 and match this peer.
        QTest::newRow("over 255 does not wrap") << "256.0.0.1"
                                                << "0.0.0.1" << false;
        QTest::newRow("three parts") << "10.0.1"
                                     << "10.0.0.1" << false;
        QTest::newRow("list, first") << "10.0.0.1, 10.0.0.2"
                                     << "10.0.0.1" << true;
        QTest::newRow("list, second") << "10.0.0.1, 10.0.0.2"
                                      << "10.0.0.2" << true;
        QTest::newRow("list, neither") << "10.0.0.1, 10.0.0.2"
                                       << "10.0.0.3" << false;
        QTest::newRow("list with leading zeros") << "10.0.0.1,010.000.000.002"
                                                 << "10.0.0.2" << true;
        QTest::newRow("list, invalid entry admits nobody") << "10.0.0.1, 10..0.2"
                                                           << "10.0.0.2" << false;
        QTest::newRow("peer that is no address") << "10.0.0.1"
                                                 << "::1" << false;
    }
    void addressAdmission() {
        QFETCH(QString, value);
        QFETCH(QString, peer);
        QFETCH(bool, admitted);
        // The peer comes first and the configured value second. Both are strings, so the compiler
        // would not notice them swapped.
        QCOMPARE(isAddressAdmitted(peer, value), admitted);
    }

    // A text with a point stays as it is; otherwise the first comma becomes the point. "1.234,50"
    // thus keeps its comma, and parseHundredths() refuses it instead of reading 1.234.
    void decimalSeparator_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("point") << QByteArray("2.00") << QByteArray("2.00");
        QTest::newRow("comma") << QByteArray("2,5") << QByteArray("2.5");
        QTest::newRow("first comma only") << QByteArray("1,2,3") << QByteArray("1.2,3");
        QTest::newRow("point wins") << QByteArray("1.234,50") << QByteArray("1.234,50");
        QTest::newRow("neither") << QByteArray("abc") << QByteArray("abc");
    }
    void decimalSeparator() {
        QFETCH(QByteArray, in);
        QFETCH(QByteArray, out);
        QCOMPARE(normalizeDecimal(in), out);
    }

    // The expected -99 is the fallback that configIntegers() passes in. No valid row yields it, so
    // a refused input can't be confused with a parsed one.
    void configIntegers_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<qint64>("out");
        QTest::newRow("decimal") << QByteArray("7654") << qint64(7654);
        QTest::newRow("negative") << QByteArray("-10") << qint64(-10);
        QTest::newRow("dollar hex") << QByteArray("$00FFFF") << qint64(0xFFFF);
        QTest::newRow("0x hex") << QByteArray("0x008000") << qint64(0x8000);
        // Hex digits are taken as a 32-bit pattern and read as signed, so all ones give -1. A
        // decimal number beyond 32 bits gets the fallback instead.
        QTest::newRow("hex wraps") << QByteArray("$FFFFFFFF") << qint64(-1);
        QTest::newRow("letters") << QByteArray("abc") << qint64(-99);
        QTest::newRow("empty") << QByteArray("") << qint64(-99);
        QTest::newRow("trailing junk") << QByteArray("12x") << qint64(-99);
        QTest::newRow("over 32 bits") << QByteArray("99999999999") << qint64(-99);
    }
    void configIntegers() {
        QFETCH(QByteArray, in);
        QFETCH(qint64, out);
        QCOMPARE(parseConfigInteger(in, -99), out);
    }

    void amountsInHundredths_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint32>("hundredths");
        QTest::newRow("point") << QByteArray("12.34") << true << 1234;
        QTest::newRow("comma") << QByteArray("12,5") << true << 1250;
        QTest::newRow("negative") << QByteArray("-3.00") << true << -300;
        // Ties go to the even neighbour: 0.125 is 12.5 hundredths and becomes 12, while 0.135 is
        // 13.5 and becomes 14. Rounding halves up would give 13 for the first.
        QTest::newRow("tie to even down") << QByteArray("0.125") << true << 12;
        QTest::newRow("tie to even up") << QByteArray("0.135") << true << 14;
        QTest::newRow("rounds") << QByteArray("3,456") << true << 346;
        QTest::newRow("exponent") << QByteArray("1e2") << true << 10000;
        QTest::newRow("thousands") << QByteArray("1.234,50") << false << 0;
        QTest::newRow("words after") << QByteArray("7 Euro") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
        // 21474837 would be 2147483700 hundredths, more than the 2147483647 a qint32 holds; the
        // next row hits that limit exactly.
        QTest::newRow("too large") << QByteArray("21474837") << false << 0;
        QTest::newRow("largest") << QByteArray("21474836.47") << true << 2147483647;
        // strtod and its like accept this word as a number, but no integer can hold it.
        QTest::newRow("inf") << QByteArray("inf") << false << 0;
    }
    void amountsInHundredths() {
        QFETCH(QByteArray, in);
        QFETCH(bool, ok);
        QFETCH(qint32, hundredths);
        // A start value that no row expects, so that a write on failure would be seen.
        qint32 value = 4711;
        QCOMPARE(parseHundredths(in, value), ok);
        QCOMPARE(value, ok ? hundredths : 4711); // unchanged on failure
    }

    // In both functions a missing start marker gives an empty result. They differ at the end
    // marker: textBetween() returns the whole rest when it is missing or empty,
    // textBetweenStrict() returns nothing.
    void textBetweenMarkers() {
        QCOMPARE(textBetween("a [x] b", "[", "]"), QByteArray("x"));
        QCOMPARE(textBetween("a [x b", "[", "]"), QByteArray("x b")); // end missing: the whole rest
        QCOMPARE(textBetween("a [x] b", "[", ""), QByteArray("x] b"));
        QCOMPARE(textBetween("a x", "[", "]"), QByteArray());
        QCOMPARE(textBetween("", "[", "]"), QByteArray());
        // An empty start marker doesn't mean the beginning of the text: the result is empty, not
        // "ab".
        QCOMPARE(textBetween("abc", "", "c"), QByteArray());
        QCOMPARE(textBetweenStrict("a [x] b", "[", "]"), QByteArray("x"));
        QCOMPARE(textBetweenStrict("a [x b", "[", "]"), QByteArray());
        QCOMPARE(textBetweenStrict("a [x] b", "[", ""), QByteArray());
        // The end marker is searched for only after the start marker, so the first ] is passed
        // over.
        QCOMPARE(textBetweenStrict("end]start[x]", "start[", "]"), QByteArray("x"));
    }
};

// The helpers are plain functions, so no application object is created.
QTEST_APPLESS_MAIN(TestTextUtil)
#include "tst_textutil.moc"

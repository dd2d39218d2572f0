/*
 * Checks how the text of a configuration file becomes a Settings value, from the ini parser up to
 * Settings::fromIni. Most tests pass ini bytes to Read(), which refills the shared s_ and
 * configMessage_, and then compare fields and the message text; iniSyntax and homeExpansion call
 * the parser and expandHome directly. QtTest runs a _data slot first and then the slot of the same
 * name once for each of its rows. Nothing carries over between rows through the two members,
 * because Read() replaces both.
 */
#include "core/constants.h"
#include "core/inifile.h"
#include "core/settings.h"

#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT

    Settings s_;
    // Text that fromIni leaves for the log. Errors end with a newline, and it stays empty when
    // there is nothing to report.
    QByteArray configMessage_;

    // Clears the message before parsing, so that an error from an earlier row can't show up in
    // this one. The directory passed here comes back in the message that switchesAndTexts()
    // compares, so the two must change together.
    void Read(const QByteArray& file) {
        configMessage_.clear();
        s_ = Settings::fromIni(IniFile::fromBytes(file), QStringLiteral("/opt/bv/"), configMessage_);
    }

private slots:
    void iniSyntax() {
        const IniFile ini = IniFile::fromBytes("; comment\n"
                                               "# another = comment\n"
                                               "[programm]\n"
                                               "  Poorman  =  2,5  \n"
                                               "poorman=3\n"
                                               "  indented=not joined\n"
                                               "Balance Datei = ~/saldo.txt\n"
                                               "empty=\n"
                                               "[Desktop]\n"
                                               "Info=1\n");
        QCOMPARE(ini.readString("PROGRAMM", "POORMAN", "x"), QString("3")); // last wins, no case
        // A line that starts with blanks is a key of its own, not a continuation of the value
        // above it.
        QCOMPARE(ini.readString("Programm", "indented", "x"), QString("not joined"));
        QCOMPARE(ini.readString("Programm", "Balance Datei", "x"), QString("~/saldo.txt"));
        QCOMPARE(ini.readString("Programm", "empty", "x"), QString("")); // present but empty: not the default
        QCOMPARE(ini.readString("Programm", "# another", "x"), QString("x"));
        QCOMPARE(ini.readString("Programm", "Info", "x"), QString("x")); // other section
        QCOMPARE(ini.readInteger("Desktop", "Info", 0), qint64(1));
        QVERIFY(ini.readString("Programm", "poorman", "").toUtf8() != "2,5");
    }

    // With a section but no keys, each value compared here is a default. The empty message at the
    // end shows that a missing key is no error.
    void defaults() {
        Read("[Programm]\n");
        QCOMPARE(s_.allowedPeerAddress, QString(kDefaultPrintServerIP));
        QCOMPARE(s_.port, 7654);
        // Amounts are held as whole hundredths, so 200 means 2.00.
        QCOMPARE(s_.lowCreditThresholdHundredths, 200);
        QCOMPARE(s_.balanceFilePath, QString());
        QCOMPARE(s_.debugEnabled, false);
        QCOMPARE(s_.loggingEnabled(), false);
        QCOMPARE(s_.creditUnitName, QString("Guthabeneinheiten"));
        QCOMPARE(s_.offerYesToAll, false);
        QCOMPARE(s_.offerInfoWindowEntry, false);
        QCOMPARE(qint32(s_.infoWindowMode), 0);
        QCOMPARE(s_.infoWindowX, -10);
        QCOMPARE(s_.infoWindowY, 10);
        // Colours are in BGR order with red in the lowest byte: 0x00FFFF is yellow and 0x0000FF is
        // red, where an RGB reading would give cyan and blue.
        QCOMPARE(s_.textColourBgr, 0xFFFFFFu);
        QCOMPARE(s_.okBackgroundBgr, 0x008000u);
        QCOMPARE(s_.lowBackgroundBgr, 0x00FFFFu);
        QCOMPARE(s_.usedUpBackgroundBgr, 0x0000FFu);
        QCOMPARE(configMessage_, QByteArray());
    }

    // A number out of range gives the default port; it is neither clamped nor cut to 16 bits,
    // which would turn 70000 into 4464.
    void port_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("port");
        QTest::newRow("valid") << QByteArray("8000") << 8000;
        QTest::newRow("zero") << QByteArray("0") << 7654;
        QTest::newRow("too high") << QByteArray("70000") << 7654;
        QTest::newRow("words") << QByteArray("abc") << 7654;
        // A leading $ marks hexadecimal: 0x1F40 is 4096 + 3840 + 64 = 8000.
        QTest::newRow("hex") << QByteArray("$1F40") << 8000;
        QTest::newRow("highest") << QByteArray("65535") << 65535;
    }
    void port() {
        QFETCH(QByteArray, value);
        QFETCH(int, port);
        Read("[Programm]\nPort=" + value + "\n");
        QCOMPARE(s_.port, port);
    }

    void clientIP_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QByteArray>("pending");
        const QByteArray tail = ", setze auf 127.0.0.1\n";
        QTest::newRow("valid") << QByteArray("10.1.2.3") << "10.1.2.3" << QByteArray();
        QTest::newRow("leading zeros stay") << QByteArray("010.001.0.9") << "010.001.0.9" << QByteArray();
        // isAddressAdmitted() does accept * as a value, but the configuration refuses it, so here
        // it ends in the fallback like a malformed address.
        QTest::newRow("wildcard") << QByteArray("*") << "127.0.0.1"
                                  << QByteArray("Fehler: Client IP ungültig: *") + tail;
        QTest::newRow("three parts") << QByteArray("192.168.1") << "127.0.0.1"
                                     << QByteArray("Fehler: Client IP ungültig: 192.168.1") + tail;
        QTest::newRow("empty part") << QByteArray("1..2.3") << "127.0.0.1"
                                    << QByteArray("Fehler: Client IP ungültig: 1..2.3") + tail;
        QTest::newRow("over 255") << QByteArray("256.1.1.1") << "127.0.0.1"
                                  << QByteArray("Fehler: Client IP ungültig: 256.1.1.1") + tail;
        // Several print servers, separated by commas.
        QTest::newRow("list") << QByteArray("10.1.0.5, 10.1.0.6") << "10.1.0.5, 10.1.0.6" << QByteArray();
        QTest::newRow("list without blanks")
            << QByteArray("10.1.0.5,10.1.0.6,10.2.0.7") << "10.1.0.5,10.1.0.6,10.2.0.7" << QByteArray();
        QTest::newRow("list with an invalid entry")
            << QByteArray("10.1.0.5, 10.1.0") << "127.0.0.1"
            << QByteArray("Fehler: Client IP ungültig: 10.1.0.5, 10.1.0") + tail;
        QTest::newRow("list with an empty entry")
            << QByteArray("10.1.0.5,,10.1.0.6") << "127.0.0.1"
            << QByteArray("Fehler: Client IP ungültig: 10.1.0.5,,10.1.0.6") + tail;
        // The comma at the end opens one more entry, which is empty and therefore invalid.
        QTest::newRow("list with a trailing comma")
            << QByteArray("10.1.0.5,") << "127.0.0.1"
            << QByteArray("Fehler: Client IP ungültig: 10.1.0.5,") + tail;
        QTest::newRow("wildcard in a list") << QByteArray("10.1.0.5, *") << "127.0.0.1"
                                            << QByteArray("Fehler: Client IP ungültig: 10.1.0.5, *") + tail;
    }
    void clientIP() {
        QFETCH(QByteArray, value);
        QFETCH(QString, ip);
        QFETCH(QByteArray, pending);
        Read("[Programm]\nClientIP=" + value + "\n");
        QCOMPARE(s_.allowedPeerAddress, ip);
        QCOMPARE(configMessage_, pending);
    }

    // Each row holds the whole line rather than just the value, so that "missing" can leave the
    // key out. Comma and point both work as the decimal sign: 2,5 becomes 250.
    void poorman_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("warning");
        QTest::newRow("comma") << QByteArray("poorman=2,5\n") << 250;
        QTest::newRow("point") << QByteArray("poorman=1.25\n") << 125;
        QTest::newRow("words") << QByteArray("poorman=abc\n") << 200;
        // The parser returns an empty text for a key without a value, not the default, so the
        // fallback to 200 has to come from the number conversion.
        QTest::newRow("empty") << QByteArray("poorman=\n") << 200;
        QTest::newRow("missing") << QByteArray("") << 200;
    }
    void poorman() {
        QFETCH(QByteArray, file);
        QFETCH(int, warning);
        Read("[Programm]\n" + file);
        QCOMPARE(s_.lowCreditThresholdHundredths, warning);
    }

    void switchesAndTexts() {
        // HOME must be set before Read(), because balanceFilePath already holds the expanded path
        // when fromIni returns.
        qputenv("HOME", "/home/anna");
        Read("[Programm]\n"
             "debug=1\n"
             "logDatei=/var/log/bv.log\n"
             "Balance Datei=~/x\n"
             "GHE-String=Euro\n"
             "AlleErlauben=256\n"
             "Icon-Datei-Rot=rot.png\n"
             "[Desktop]\n"
             "Menue=1\n"
             "Info=2\n"
             "XPos=0\n"
             "YPos=-20\n"
             "FontFarbe=$000000\n"
             "gruen=$00FF00\n");
        QCOMPARE(s_.debugEnabled, true);
        QCOMPARE(s_.loggingEnabled(), true);
        QCOMPARE(s_.logFilePath, QString("/var/log/bv.log"));
        QCOMPARE(s_.balanceFilePath, QString("/home/anna/x"));
        QCOMPARE(s_.creditUnitName, QString("Euro"));
        QCOMPARE(s_.offerYesToAll, false); // lowest eight bits all zero
        QCOMPARE(s_.usedUpIconFile, QString("rot.png"));
        QCOMPARE(s_.offerInfoWindowEntry, true);
        QCOMPARE(qint32(s_.infoWindowMode), 2);
        // Zero is a value like any other: XPos=0 must not fall back to -10, nor FontFarbe=$000000
        // to white.
        QCOMPARE(s_.infoWindowX, 0);
        QCOMPARE(s_.infoWindowY, -20);
        QCOMPARE(s_.textColourBgr, 0u);
        QCOMPARE(s_.okBackgroundBgr, 0x00FF00u);
        // This notice appears with debug on and a log file set, while defaults() expects no
        // message at all. Unlike the errors, it has no newline at its end.
        QCOMPARE(configMessage_, QByteArray("Konfig-Datei /opt/bv/bolvander.cfg geladen."));
    }

    // Sprache: de, en or auto, in any case; anything else is the default,
    // German, and the log says so.
    void language_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("language");
        QTest::addColumn<QByteArray>("message");
        // The rows carry the enum values as int, so the column needs no support for Language in
        // QtTest.
        const int de = int(Language::German), en = int(Language::English), session = int(Language::Session);
        QTest::newRow("missing") << QByteArray() << de << QByteArray();
        QTest::newRow("de") << QByteArray("Sprache=de\n") << de << QByteArray();
        QTest::newRow("en") << QByteArray("Sprache=en\n") << en << QByteArray();
        QTest::newRow("EN with blanks") << QByteArray("Sprache = EN \n") << en << QByteArray();
        QTest::newRow("auto") << QByteArray("Sprache=auto\n") << session << QByteArray();
        QTest::newRow("unknown") << QByteArray("Sprache=fr\n") << de
                                 << QByteArray("Fehler: Sprache ungültig: fr, setze auf de\n");
        // A key without a value is not the same as a missing key: both give German, but only this
        // one is reported, with nothing between the colon and the comma.
        QTest::newRow("empty") << QByteArray("Sprache=\n") << de
                               << QByteArray("Fehler: Sprache ungültig: , setze auf de\n");
    }
    void language() {
        QFETCH(QByteArray, file);
        QFETCH(int, language);
        QFETCH(QByteArray, message);
        Read("[Programm]\n" + file);
        QCOMPARE(int(s_.language), language);
        QCOMPARE(configMessage_, message);
    }

    // A notification text the administrator leaves out is the program's own
    // (in the user's language); one set, even empty, is used as written.
    void noticeTextsOnlyWhereSet() {
        Read("[Programm]\nBenachrichtigung-Gering-Titel=Fast leer\nBenachrichtigung-Ausgeschoepft-Text=\n");
        QCOMPARE(s_.noticeTexts.lowSummary, std::optional<QString>("Fast leer"));
        QCOMPARE(s_.noticeTexts.lowBody, std::nullopt);
        QCOMPARE(s_.noticeTexts.usedUpSummary, std::nullopt);
        // An optional holding an empty text differs from nullopt, so testing the text for
        // emptiness instead of has_value() would lose this case.
        QCOMPARE(s_.noticeTexts.usedUpBody, std::optional<QString>(""));
    }

    void homeExpansion() {
        // A fixed HOME makes the results independent of the account running the test. It changes
        // the whole process, but switchesAndTexts() sets the same value, so the order of the two
        // doesn't matter.
        qputenv("HOME", "/home/anna");
        QCOMPARE(expandHome("~"), QString("/home/anna"));
        QCOMPARE(expandHome("~/a/b"), QString("/home/anna/a/b"));
        QCOMPARE(expandHome("x"), QString("x"));
        // The tilde is replaced only when it stands alone or before a slash; the form with a user
        // name is left as it is.
        QCOMPARE(expandHome("~anna/x"), QString("~anna/x"));
    }

    // A log file name is enough to turn logging on, and it must not switch debug on along with it.
    void logOnlyMakesDebugOrLog() {
        Read("[Programm]\nlogDatei=bv.log\n");
        QCOMPARE(s_.debugEnabled, false);
        QCOMPARE(s_.loggingEnabled(), true);
    }
};

// Creates no application object: the slots only call functions and compare results, without an
// event loop.
QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"

/*
 * Starts a whole Program for each test and works its debug window as a user would, finding buttons
 * and fields by object name and clicking them. Results are read from the trace memo, the recorded
 * message boxes, the tray icon and the credit, and for the address change also from real
 * connections on the loopback interface. Boxes are scripted: an answer must be queued with
 * boxes.next before the step that opens the box. Files that the start should read must likewise be
 * written before Start, into the directory that belongs to the Program.
 */
#include "core/constants.h"
#include "core/hostaddr.h"
#include "net/tcplistener.h"
#include "peer.h"
#include "program.h"
#include "requests.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

// A credit amount in hundredths; nothing while nothing is known.
using Amount = std::optional<qint32>;
// Needed so that a test table can have a column of optional amounts, where an empty one means that
// the test sets none.
Q_DECLARE_METATYPE(Amount)

class TestDebugWindow : public QObject {
    Q_OBJECT

    static QStringList Entries(const Program& p) { return p.TraceText().split('\n'); }
    // Replaces the content of an existing file. The QFile closes when the function returns, so the
    // text is completely written before the program under test or a shell opens it.
    static void Write(const QString& path, const QByteArray& text) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }

private slots:
    // Opens the window twice from the tray menu. Opening puts it at 40, 40 each time, even after
    // the user has moved it, whereas the memo text must survive the closing.
    void windowOpenedFromTheMenu() {
        Program p(Config("debug=1"));
        p.Start();
        // With debug=1 the window exists after the start but stays hidden until the menu entry
        // asks for it.
        QVERIFY(!p.debug->isVisible());
        p.InTray<QAction>("MenuItemDebug")->trigger();
        QVERIFY(p.debug->isVisible());
        QCOMPARE(p.debug->windowTitle(), QString("Debug  -  Version 1.82"));
        QCOMPARE(p.debug->pos(), QPoint(40, 40));
        QCOMPARE(p.debug->size(), QSize(642, 572));
        QVERIFY(p.debug->windowFlags() & Qt::Tool);
        p.InDebug<QPlainTextEdit>("Memo1")->appendPlainText("bleibt");
        p.debug->move(300, 200);
        p.debug->close();
        QVERIFY(!p.debug->isVisible());
        p.InTray<QAction>("MenuItemDebug")->trigger();
        QCOMPARE(p.debug->pos(), QPoint(40, 40));
        QVERIFY(p.TraceText().contains("bleibt")); // hidden, not destroyed
        QCOMPARE(p.InDebug<QLabel>("Label2")->text(), QString("127.0.0.1"));
        QCOMPARE(p.InDebug<QPushButton>("Button13")->geometry(), QRect(488, 352, 152, 25));
        QCOMPARE(p.InDebug<QPlainTextEdit>("Memo1")->geometry(), QRect(8, 72, 472, 496));
        QCOMPARE(p.InDebug<QPushButton>("Button8")->text(), QString("Grün"));
    }

    // Nothing is typed here, so both results come from what the fields contain at the start. The
    // window is not shown either: the clicks are delivered to the buttons directly, as in many of
    // the tests below.
    void base64Buttons() {
        Program p(Config(""));
        p.Start();
        QTest::mouseClick(p.InDebug<QPushButton>("Button1"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button2"), Qt::LeftButton);
        QCOMPARE(p.InDebug<QLineEdit>("Edit2")->text(), QString("SGFsbG8="));
        QCOMPARE(p.InDebug<QLineEdit>("Edit4")->text(), QString("123"));
    }

    // The list shows the credit in hundredths: a known debt of ten units as
    // -1000, and -1000 as well while nothing is known.
    void settingsListing_data() {
        QTest::addColumn<QByteArray>("balance"); // empty: no file
        QTest::addColumn<Amount>("quota");       // set after the start
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("known");
        // This row and the last one list the same -1000. Only the known column tells them apart,
        // so the listing alone cannot show whether there is an amount.
        QTest::newRow("debt of ten units")
            << QByteArray("Account balance : 1\nTotal paid") << Amount(-1000) << "-1000" << true;
        QTest::newRow("from the file")
            << QByteArray("Account balance : 1\nTotal paid") << Amount() << "100" << true;
        QTest::newRow("nothing known") << QByteArray() << Amount() << "-1000" << false;
    }
    // The amount comes from the balance file at the start, where 1 unit is listed as 100, and the
    // quota column then replaces it if it is set.
    void settingsListing() {
        QFETCH(QByteArray, balance);
        QFETCH(Amount, quota);
        QFETCH(QString, listed);
        QFETCH(bool, known);
        Program p(Config("ClientIP=10.0.0.9\ndebug=1\nlogDatei={dir}/x.log\nBalance Datei={dir}/b.txt",
                         "Menue=1\nInfo=2"));
        if (!balance.isEmpty())
            Write(p.dir.filePath("b.txt"), balance);
        if (balance.isEmpty())
            p.boxes.next(ResultOk); // the warning about the missing balance file
        // Start reads the balance file and, with debug on, warns if it is missing. The file and
        // the box answer above therefore have to be in place by now.
        p.Start();
        if (quota)
            p.credit->setAmount(*quota);
        QCOMPARE(p.credit->isKnown(), known);
        // Button3 empties the memo, so that lines traced during the start do not get into the
        // exact comparison below.
        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button11"), Qt::LeftButton);
        const QString sep(38, '-');
        // The whole memo is compared, line by line and including both rules of 38 dashes. The port
        // is asked of the running program and the paths are built from its directory, as both
        // differ from run to run.
        QCOMPARE(
            Entries(p),
            (QStringList{sep, "   DefClientIP := 10.0.0.9", "   LTCP-Port   := " + QString::number(p.Port()),
                         "   BWarning    := 200", "   BDateiPfad  := " + p.dir.filePath("b.txt"),
                         "   Debug       := 1", "   DebugOrLog  := 1",
                         "   logDateiPfad:= " + p.dir.filePath("x.log"), "   MenueInfo   := 1",
                         "   DesktopInfo := 2", "   DruckQuota  := " + listed, sep}));
    }

    // Several print server addresses are kept as one list, and both the listing and the label must
    // show all of it, not just the first entry.
    void settingsListingShowsTheList() {
        Program p(Config("ClientIP=10.0.0.9, 10.0.0.10\ndebug=1"));
        p.Start();
        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button11"), Qt::LeftButton);
        QVERIFY(Entries(p).contains("   DefClientIP := 10.0.0.9, 10.0.0.10"));
        p.debug->show();
        QCOMPARE(p.InDebug<QLabel>("Label2")->text(), QString("10.0.0.9, 10.0.0.10"));
    }

    // Covers what a reload does to an amount of 900. Good content replaces it, 3,5 becoming 350;
    // unreadable content leaves it and writes nothing; a missing file leaves it too but puts an
    // error in the memo.
    void balanceReload_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("entry");
        QTest::addColumn<qint32>("quota");
        QTest::newRow("good") << QByteArray("Account balance : 3,5\nTotal paid")
                              << "Balance-Datei %1 gesetzt\nerkannte DruckQuota = 350" << 350;
        // A debt of ten units is an amount, not "no information".
        QTest::newRow("debt of ten units")
            << QByteArray("Account balance : -10\nTotal paid")
            << "Balance-Datei %1 gesetzt\nerkannte DruckQuota = -1000" << -1000;
        QTest::newRow("bad") << QByteArray("Account balance : 7 Euro") << "" << 900;
        QTest::newRow("missing") << QByteArray() << "Fehler, die Balance-Datei \n%1\nexistiert nicht!" << 900;
    }
    void balanceReload() {
        QFETCH(QByteArray, content);
        QFETCH(QString, entry);
        QFETCH(qint32, quota);
        // debug is not set, so the missing file brings no box at the start and no answer has to be
        // queued.
        Program p(Config("Balance Datei={dir}/saldo.txt")); // no file yet at start
        p.Start();
        const QString balanceFile = p.dir.filePath("saldo.txt");
        if (!content.isEmpty())
            Write(balanceFile, content);
        p.credit->setAmount(900);
        // Brings the icon to green for 900, which gives the last check a known starting point.
        p.tray->showCreditLevel();
        QTest::mouseClick(p.InDebug<QPushButton>("Button12"), Qt::LeftButton); // with debug off
        // The expected entry holds the path as %1. In the row with unreadable content the entry is
        // empty and stays empty, so the memo must be empty as well.
        QCOMPARE(p.TraceText(), entry.arg(balanceFile));
        QCOMPARE(p.credit->amount(), std::optional(quota));
        // Even when the reload ends at -1000 the icon is still green: the button changes the
        // credit, and the tray follows only when it is told to show the level.
        QCOMPARE(ShownTray(p), QString("TrayIconGruen")); // not refreshed here
    }

    // A missing balance file is reported in a box with debug on and not at all with debug off; the
    // listing of files that exist is the same in both cases.
    void fileListings_data() {
        QTest::addColumn<bool>("debug");
        QTest::newRow("debug on") << true;
        QTest::newRow("debug off") << false;
    }
    void fileListings() {
        QFETCH(bool, debug);
        const QByteArray cfg =
            Config(debug ? "debug=1\nBalance Datei={dir}/saldo.txt" : "Balance Datei={dir}/saldo.txt");
        Program p(cfg);
        if (debug)
            p.boxes.next(ResultOk); // the missing balance file at start
        p.Start();
        // With debug on, the start has already shown one box. Remembering the count lets the check
        // further down look only at boxes that the button opened.
        const qsizetype atStart = p.boxes.shown.size();
        const QString balanceFile = p.dir.filePath("saldo.txt");
        if (debug)
            p.boxes.next(ResultOk);
        QTest::mouseClick(p.InDebug<QPushButton>("Button5"), Qt::LeftButton); // missing balance file
        QCOMPARE(p.TraceText(), QString());
        const QStringList expected =
            debug ? QStringList{"Fehler, die Balance-Datei \n" + balanceFile + "\nexistiert nicht!"}
                  : QStringList{};
        QCOMPARE(p.boxes.texts().mid(atStart), expected);
        QTest::mouseClick(p.InDebug<QPushButton>("Button4"), Qt::LeftButton);
        // The configuration is listed exactly as it lies on disk, so the expected text is the one
        // passed to the Program with {dir} replaced by the real path.
        QCOMPARE(p.TraceText(), QString::fromUtf8(QByteArray(cfg).replace("{dir}", p.dir.path().toUtf8())));
        // The file has a Windows line end and none after its last line. In the memo each line ends
        // in a single newline, the last one included.
        Write(balanceFile, "Account balance : 1\r\nTotal paid");
        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button5"), Qt::LeftButton);
        QCOMPARE(p.TraceText(), QString("Account balance : 1\nTotal paid\n"));
    }

    void missingConfigurationListing() {
        Program p(Config("debug=1"));
        p.Start();
        const QString configFile = p.dir.filePath("bolvander.cfg");
        // The file has to be there for the start, so it is removed only afterwards. The button
        // must read it anew, or the loss would go unnoticed.
        QVERIFY(QFile::remove(configFile)); // gone while the program runs
        p.boxes.next(ResultOk);
        QTest::mouseClick(p.InDebug<QPushButton>("Button4"), Qt::LeftButton);
        QCOMPARE(p.boxes.texts(),
                 QStringList{"Fehler, die Ini-Datei \n" + configFile + "\nexistiert nicht!"});
    }

    void addressChange_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("box");
        QTest::newRow("same with blanks") << "  127.0.0.1 "
                                          << "127.0.0.1"
                                          << "";
        QTest::newRow("wildcard") << "*"
                                  << "*"
                                  << "";
        QTest::newRow("valid") << "127.0.0.2"
                               << "127.0.0.2"
                               << "";
        QTest::newRow("invalid") << "127.0.0"
                                 << "127.0.0.1"
                                 << "Fehler: neue IP ist ungültig";
        // A null string stands for Cancel, which the test tells from an entry by isNull. An empty
        // literal would count as confirmed input instead.
        QTest::newRow("cancelled") << QString() << "127.0.0.1"
                                   << "";
        QTest::newRow("two print servers") << " 127.0.0.1, 127.0.0.2 "
                                           << "127.0.0.1, 127.0.0.2"
                                           << "";
        QTest::newRow("list with an invalid entry") << "127.0.0.1, 127.0.0"
                                                    << "127.0.0.1"
                                                    << "Fehler: neue IP ist ungültig";
    }
    // Changes the allowed address while one client is already connected, then checks the dialog,
    // the label, that client, and a new client from another address.
    void addressChange() {
        QFETCH(QString, entry);
        QFETCH(QString, address);
        QFETCH(QString, box);
        Program p(Config("debug=1"));
        p.Start();
        p.debug->show();
        // A marker text, by which the test can see whether the label was written at all, even when
        // the address comes out unchanged.
        p.InDebug<QLabel>("Label2")->setText("vorher");
        // A connection accepted before the change keeps its verdict.
        Client before(p.Port());
        QVERIFY(before.WaitConnected());
        // The system can complete a connection before the program has accepted it. Waiting for the
        // trace line makes sure that the peer was judged under the old address.
        QTRY_VERIFY(p.TraceText().contains("Accept, Adresse: 127.0.0.1"));
        // The first answer is for the input dialog, the second, if any, for the error box after
        // it. They are used up in this order, so the order of queueing matters.
        p.boxes.next(entry.isNull() ? BoxAnswer(ResultCancel) : BoxAnswer(ResultOk, entry));
        if (!box.isEmpty())
            p.boxes.next(ResultOk);
        QTest::mouseClick(p.InDebug<QPushButton>("Button13"), Qt::LeftButton);
        QCOMPARE(p.boxes.shown.value(0).kind, ScriptedBox::TextInput);
        const ScriptedBox input = p.boxes.shown.value(0);
        QCOMPARE(input.caption + "|" + input.text + "|" + input.value,
                 QString("DefClientIP ändern|Bitte neue IP x.x.x.x oder Wildcard * eingeben:|127.0.0.1"));
        QCOMPARE(p.endpoint->allowedPeerAddress(), address);
        QCOMPARE(p.boxes.texts().mid(1), box.isEmpty() ? QStringList{} : QStringList{box});
        const bool changed = !entry.isNull() && entry.trimmed() != "127.0.0.1";
        // A new or invalid entry rewrites the label, in the invalid case with the old address.
        // Cancelling, or entering the same address with blanks around it, leaves the marker.
        QCOMPARE(p.InDebug<QLabel>("Label2")->text(),
                 changed || !box.isEmpty() ? address : QString("vorher"));

        before.Send(req::Classic(req::Body("nop")));
        QTRY_VERIFY(before.closed);
        QCOMPARE(before.got, Reply(RpcCall::makeResponse("boolean", "1")));
        Client from2(p.Port(), "127.0.0.2");
        QVERIFY(from2.WaitConnected());
        from2.Send(req::Classic(req::Body("nop")));
        QTRY_VERIFY(from2.closed);
        QCOMPARE(from2.got.isEmpty(), address == "127.0.0.1");
    }

    // The colour buttons change the icon only. A credit of 50 starts out yellow, and the order
    // green, red, yellow makes each click a visible change.
    void trayButtons() {
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(50);
        p.tray->showCreditLevel();
        const QList<QPair<QPushButton*, QString>> cases = {
            {p.InDebug<QPushButton>("Button8"), "TrayIconGruen"},
            {p.InDebug<QPushButton>("Button7"), "TrayIconRot"},
            {p.InDebug<QPushButton>("Button6"), "TrayIconGelb"}};
        for (const auto& [button, tray] : cases) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(ShownTray(p), tray);
        }
        QTest::mouseClick(p.InDebug<QPushButton>("Button16"), Qt::LeftButton);
        QVERIFY(ShownTray(p).isEmpty());
        QCOMPARE(p.credit->amount(), std::optional(50));
        // The credit was still 50 all along, so showing its level brings the hidden icon back in
        // yellow.
        p.tray->showCreditLevel();
        QCOMPARE(ShownTray(p), QString("TrayIconGelb"));
    }

    void colourValues() {
        Program p(Config("", "FontFarbe=$00FF00"));
        p.Start();
        QTest::mouseClick(p.InDebug<QPushButton>("Button9"), Qt::LeftButton);
        const QStringList entries = Entries(p);
        QCOMPARE(entries.size(), 3);
        QVERIFY(entries[0].startsWith("Screen.IconFont.Color: #"));
        // The icon font colour depends on the desktop, so only its prefix and its length of ten
        // digits can be checked. The configured colour is known and is compared in full, padded
        // with zeros to the same length.
        QCOMPARE(entries[0].size(), QString("Screen.IconFont.Color: #").size() + 10);
        QCOMPARE(entries[1], QString("FontFarbe: #000000FF00"));
        QCOMPARE(entries[2], QString("clBackground: #0080000001"));
    }

    // Replaces the system commands by ones with known output, then by ones that do not exist.
    void queries() {
        Program p(Config(""));
        p.Start();
        QTemporaryDir dir;
        const QString fake = dir.filePath("ifconfig");
        // The line also holds a broadcast address and a mask, so the test fails if more than the
        // address after inet is picked out.
        Write(fake,
              "#!/bin/sh\necho '          inet Adresse:10.1.2.3  Bcast:10.1.2.255  Maske:255.255.0.0'\n");
        // A newly written file is not executable, and the window could not start it without this.
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner);
        p.debug->setIfconfigCommand(fake);
        QTest::mouseClick(p.InDebug<QPushButton>("Button14"), Qt::LeftButton);
        QCOMPARE(p.TraceText(), QString(38, '-') + "\nDie IP(s) des Computers lautet: \n10.1.2.3\n");

        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        // The quotes are expected back in the memo, so the command must run without a shell, which
        // would remove them. printf itself turns the escaped n into the line break.
        p.debug->setGsettingsCommand("printf ['indicator-x',\\n'skype']");
        QTest::mouseClick(p.InDebug<QPushButton>("Button15"), Qt::LeftButton);
        QCOMPARE(p.TraceText(),
                 QString(38, '-') + "\nSystray-Whitelist von Unity: \n['indicator-x',\n'skype']\n");

        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        p.debug->setIfconfigCommand(dir.filePath("none"));
        // The error must name only the program that could not be started, without the arguments
        // that follow it here.
        p.debug->setGsettingsCommand(dir.filePath("gsettings") + " get x y");
        QTest::mouseClick(p.InDebug<QPushButton>("Button14"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button15"), Qt::LeftButton);
        QCOMPARE(Entries(p),
                 (QStringList{
                     QString(38, '-'), "Die IP(s) des Computers lautet: ", "",
                     "Fehler: Der Befehl " + dir.filePath("none") + " konnte nicht gestartet werden.",
                     QString(38, '-'), "Systray-Whitelist von Unity: ", "",
                     "Fehler: Der Befehl " + dir.filePath("gsettings") + " konnte nicht gestartet werden."}));
    }

    // A tray-whitelist query that hangs is ended after the same time as
    // ifconfig: the window, and the print server's calls with it, go on.
    void hangingTrayQueryIsEnded() {
        Program p(Config(""));
        p.Start();
        QTemporaryDir dir;
        const QString hanging = dir.filePath("gsettings");
        // Some output comes before the hang, and the expected memo must not contain it. With exec,
        // sleep takes the place of the shell, so ending the started process ends the sleep too and
        // leaves no child holding the output open.
        Write(hanging, "#!/bin/sh\necho \"['halb']\"\nexec sleep 30\n");
        QFile::setPermissions(hanging, QFile::ReadOwner | QFile::ExeOwner);
        p.debug->setGsettingsCommand(hanging + " get com.canonical.Unity.Panel systray-whitelist");
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(p.InDebug<QPushButton>("Button15"), Qt::LeftButton);
        // The click returns only when the query is over, so the clock measures how long the window
        // was blocked. The extra 1500 ms leave room for a slow machine, still far below the 30
        // seconds of the script.
        QVERIFY2(clock.elapsed() < kCommandTimeoutMs + 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Entries(p), (QStringList{QString(38, '-'), "Systray-Whitelist von Unity: ", "",
                                          "Fehler: Der Befehl " + hanging +
                                              " ist nicht innerhalb von 2 Sekunden fertig geworden."}));
    }

    // Tab runs through the four Base64 fields, the trace view, then the buttons
    // in their order on the window; in the trace view it moves on instead of
    // typing a tab.
    void tabOrderByKeys() {
        Program p(Config("debug=1"));
        p.Start();
        p.debug->show();
        p.debug->activateWindow();
        // Keyboard focus exists only in an active window; without this wait focusWidget could be
        // null at the first key press.
        QVERIFY(QTest::qWaitForWindowActive(p.debug));
        p.InDebug<QLineEdit>("Edit1")->setFocus();
        const QList<QWidget*> expected = {
            p.InDebug<QLineEdit>("Edit2"),     p.InDebug<QLineEdit>("Edit3"),
            p.InDebug<QLineEdit>("Edit4"),     p.InDebug<QPlainTextEdit>("Memo1"),
            p.InDebug<QPushButton>("Button1"), p.InDebug<QPushButton>("Button2")};
        QList<QWidget*> reached;
        for (int i = 0; i < expected.size(); ++i) {
            // The key goes to whichever widget has the focus now, so each step starts from where
            // the last one ended, and one wrong stop shows in the list reached.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QCOMPARE(reached, expected);
        QVERIFY(!p.TraceText().contains('\t'));
        // Two steps back from Button2 lead over Button1 to the memo, so the order also holds in
        // reverse.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), p.InDebug<QPlainTextEdit>("Memo1"));
    }

    // The address label keeps the design's height of 18 pixels; its width follows the address.
    void addressLabelHeight() {
        Program p(Config("ClientIP=192.168.100.200\ndebug=1"));
        p.Start();
        p.debug->show();
        QCOMPARE(p.InDebug<QLabel>("Label2")->height(), 18);
        // The width must be at least what the text needs, or a long address such as this one would
        // be cut off.
        QVERIFY(p.InDebug<QLabel>("Label2")->width() >= p.InDebug<QLabel>("Label2")->sizeHint().width());
        QCOMPARE(p.InDebug<QLabel>("Label2")->pos(), QPoint(488, 328));
    }

    // A file that exists but cannot be read (here a directory) gives the same
    // memo line for each button that reads it, and changes nothing else.
    void unreadableFiles() {
        Program p(Config("Balance Datei={dir}/saldo")); // debug=0: no warning box at start
        // The directory takes the place of the balance file before the start. It can be made only
        // now, because the path belongs to the Program created above.
        QVERIFY(QDir(p.dir.path()).mkdir("saldo"));
        p.Start();
        p.credit->setAmount(1234);
        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button5"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button12"), Qt::LeftButton);
        const QString line = "Fehler: " + p.dir.filePath("saldo") + " kann nicht gelesen werden.";
        // Button5 and Button12 both read the balance file, hence the same line twice. Neither
        // opens a box, and the amount of 1234 stays.
        QCOMPARE(Entries(p), (QStringList{line, line}));
        QCOMPARE(p.credit->amount(), std::optional(1234));
        // The program needs a readable configuration to start, so the file is exchanged for a
        // directory only now, while it runs.
        QVERIFY(QFile::remove(p.dir.filePath("bolvander.cfg")));
        QVERIFY(QDir(p.dir.path()).mkdir("bolvander.cfg"));
        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        QTest::mouseClick(p.InDebug<QPushButton>("Button4"), Qt::LeftButton);
        QCOMPARE(Entries(p),
                 QStringList{"Fehler: " + p.dir.filePath("bolvander.cfg") + " kann nicht gelesen werden."});
    }

    void memoClearAndAbout() {
        Program p(Config("debug=1"));
        p.Start();
        p.InDebug<QPlainTextEdit>("Memo1")->appendPlainText("alt");
        QTest::mouseClick(p.InDebug<QPushButton>("Button3"), Qt::LeftButton);
        QCOMPARE(p.TraceText(), QString());
        // Writes further start lines into the memo just emptied. The text must begin with them
        // directly, without a blank line left over from clearing.
        p.steps->finishStartup();
        QVERIFY(p.TraceText().startsWith("Konfig-Datei ")); // later lines start at the top again
        // The about box waits for an answer, so one is queued before the click. Its text must be
        // the same one that TrayPresenter supplies.
        p.boxes.next(ResultOk);
        QTest::mouseClick(p.InDebug<QPushButton>("Button10"), Qt::LeftButton);
        QCOMPARE(p.boxes.texts(), QStringList{TrayPresenter::aboutText()});
    }
};

// Widgets need a full QApplication, which this main creates, unlike the guiless one in the credit
// tests.
QTEST_MAIN(TestDebugWindow)
#include "tst_debugwindow.moc"

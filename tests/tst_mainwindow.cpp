#include "boxes.h"
#include "core/constants.h"
#include "core/logger.h"
#include "core/messageanalysis.h"
#include "net/tcplistener.h"
#include "platform/messageboxes.h"
#include "program.h"
#include "rpc/rpccall.h"
#include "ui/dataentrydialog.h"
#include "ui/debugwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void missingConfigurationShowsBoxAndRefusesEveryone() {
        // Without a configuration the program listens on the default port. When
        // another program (a running Bolvander) holds it, this one reports the
        // address in use, and no test talks to the other one.
        bool portFree = false;
        {
            QTcpServer probe;
            portFree = probe.listen(QHostAddress::Any, kDefaultPort);
        }
        if (!portFree)
            qInfo("port 7654 is taken on this machine: the program is expected to report it");
        Program p({}, false);
        p.boxes.next(ResultOk);
        if (!portFree)
            p.boxes.next(ResultOk);
        p.Start();
        QCOMPARE(p.boxes.texts().value(0),
                 "Konfigurations-Datei nicht gefunden:\n" + p.dir.path() + "/bolvander.cfg");
        if (!portFree) {
            QTRY_COMPARE(p.boxes.shown.size(), 2);
            QVERIFY2(p.boxes.texts()[1].startsWith("Error on bind [98]: "), qPrintable(p.boxes.texts()[1]));
            QCOMPARE(p.listener->port(), kDefaultPort);
            return;
        }
        QCOMPARE(p.boxes.shown.size(), 1);
        QCOMPARE(p.endpoint->allowedPeerAddress(), QString());
        QCOMPARE(p.settings.okBackgroundBgr, 0u); // no table defaults without the file
        QCOMPARE(p.settings.textColourBgr, 0xFFFFFFu);
        QCOMPARE(p.listener->port(), kDefaultPort);
        QCOMPARE(p.listener->serverPort(), kDefaultPort); // its own listener
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, kDefaultPort);
        QVERIFY(peer.waitForConnected(3000));
        peer.write("POST /RPC2 HTTP/1.0\r\n\r\n");
        QTRY_COMPARE(peer.state(), QAbstractSocket::UnconnectedState);
    }

    // A configuration that is there but cannot be read gets the box of a
    // missing one with the reason, and the program runs on the same empty settings.
    void unreadableConfigurationShowsBoxWithReason_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder") << "folder"
                                << "Keine reguläre Datei";
        QTest::newRow("fifo") << "fifo"
                              << "Keine reguläre Datei";
        QTest::newRow("no permission") << "mode 000"
                                       << "Keine Berechtigung";
    }
    void unreadableConfigurationShowsBoxWithReason() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind == "mode 000" && ::geteuid() == 0)
            QSKIP("root reads any file: no permission case as root");
        Program p(Config("ClientIP=127.0.0.1"), kind == "mode 000");
        const QString cfg = p.dir.filePath("bolvander.cfg");
        if (kind == "folder")
            QVERIFY(QDir().mkdir(cfg));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(cfg).constData(), 0600), 0);
        else
            QVERIFY(QFile::setPermissions(cfg, QFileDevice::Permissions()));
        p.boxes.next(ResultOk);
        p.boxes.next(ResultOk); // the address in use, when 7654 is taken
        p.Start();
        QCOMPARE(p.boxes.texts().value(0), "Konfigurations-Datei nicht gefunden:\n" + cfg + "\n" + reason);
        QCOMPARE(p.endpoint->allowedPeerAddress(), QString()); // refuses everyone, as without the file
    }

    void menuAndWindowFromConfiguration_data() {
        QTest::addColumn<QByteArray>("programm");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<bool>("debugEntries");
        QTest::addColumn<bool>("infoEntry");
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("plain") << QByteArray() << QByteArray() << false << false << false;
        QTest::newRow("debug") << QByteArray("debug=1") << QByteArray() << true << false << false;
        QTest::newRow("info 1") << QByteArray() << QByteArray("Menue=1\nInfo=1") << false << true << true;
        QTest::newRow("info 2") << QByteArray() << QByteArray("Info=2") << false << false << false;
    }
    void menuAndWindowFromConfiguration() {
        QFETCH(QByteArray, programm);
        QFETCH(QByteArray, desktop);
        QFETCH(bool, debugEntries);
        QFETCH(bool, infoEntry);
        QFETCH(bool, windowShown);
        Program p(Config(programm, desktop));
        p.Start();
        QTest::qWait(50);
        QCOMPARE(p.InTray<QAction>("MenuItemDebug")->isVisible(), debugEntries);
        QCOMPARE(p.InTray<QAction>("MenuItemBeenden")->isVisible(), debugEntries);
        QCOMPARE(p.InTray<QAction>("MenuItemInfo")->isVisible(), infoEntry);
        QVERIFY(p.InTray<QAction>("MenuItemAbout")->isVisible());
        QCOMPARE(p.info->isVisible(), windowShown);
        QCOMPARE(p.InTray<QAction>("MenuItemInfo")->isChecked(), windowShown);
    }

    void iconFiles() {
        Program p(Config("Icon-Datei-Gruen=blau.png\nIcon-Datei-Rot=" + QTemporaryDir().path().toUtf8() +
                         "/x.png"));
        QImage blue(16, 16, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(p.dir.filePath("blau.png")));
        QVERIFY(blue.save(p.dir.filePath("x.png")));
        p.Start();
        p.tray->showTrayLevel(CreditLevel::Ok);
        QCOMPARE(TrayItem(p)->icon().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::blue));
        p.tray->showTrayLevel(CreditLevel::UsedUp);
        const QColor red = TrayItem(p)->icon().pixmap(16).toImage().pixelColor(8, 8);
        QVERIFY(red.red() > 200 && red.blue() < 50); // an absolute path is not looked up
    }

    void timerShowsFirstIconAndPendingTexts() {
        Program p(Config("debug=1\nClientIP=1.2"));
        p.Start();
        QVERIFY(ShownTray(p).isEmpty()); // nothing before the tick
        QVERIFY(p.InSteps<QTimer>("Timer1")->isActive());
        QCOMPARE(p.InSteps<QTimer>("Timer1")->interval(), 3000);
        p.steps->finishStartup();
        QVERIFY(!p.InSteps<QTimer>("Timer1")->isActive());
        QCOMPARE(ShownTray(p), QString("TrayIconGelb")); // no information
        const QString memo = p.TraceText();
        QVERIFY(memo.contains("Fehler: Client IP ungültig: 1.2, setze auf 127.0.0.1\n"));
        QVERIFY(memo.contains("Return-Code von LTCPComponent1.listen = 1"));
        QVERIFY(memo.indexOf("Client IP") < memo.indexOf("Return-Code"));
        p.steps->finishStartup(); // the held-back texts are gone after the tick
        QCOMPARE(p.TraceText().count("Client IP ungültig"), 1);
    }

    void balanceWarnings_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << QByteArray() << "Fehler: Die Balance-Datei \n%1\nexistiert nicht!";
        QTest::newRow("empty") << QByteArray(" \n\t\n") << "Warnung: Die Balance-Datei ist leer.";
        QTest::newRow("bad format") << QByteArray("Account balance : viel\nTotal paid")
                                    << "Warnung: Die Balance-Datei hat nicht das erwartete Format.";
        // A folder counts as no file.
        QTest::newRow("folder") << QByteArray("<folder>")
                                << "Fehler: Die Balance-Datei \n%1\nexistiert nicht!";
    }
    void balanceWarnings() {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        Program p(Config("debug=1\nBalance Datei=~/saldo.txt\nlogDatei=~/log"));
        qputenv("HOME", p.dir.path().toUtf8());
        const QString balance = p.dir.filePath("saldo.txt");
        if (content == "<folder>") {
            QVERIFY(QDir().mkdir(balance));
        } else if (!content.isEmpty()) {
            QFile f(balance);
            f.open(QIODevice::WriteOnly);
            f.write(content);
        }
        p.boxes.next(ResultOk);
        p.Start();
        QCOMPARE(p.boxes.texts(), QStringList{text.arg(balance)});
        QVERIFY(!p.credit->isKnown());
    }

    void levels_data() {
        QTest::addColumn<QByteArray>("poorman"); // the low threshold in units
        QTest::addColumn<qint32>("quota");
        QTest::addColumn<QString>("tray");
        QTest::addColumn<QString>("window");
        QTest::newRow("201") << QByteArray("2.00") << 201 << "TrayIconGruen"
                             << "gruen";
        QTest::newRow("200") << QByteArray("2.00") << 200 << "TrayIconGelb"
                             << "gruen";
        QTest::newRow("199") << QByteArray("2.00") << 199 << "TrayIconGelb"
                             << "gelb";
        QTest::newRow("0") << QByteArray("2.00") << 0 << "TrayIconRot"
                           << "rot";
        QTest::newRow("-50") << QByteArray("2.00") << -50 << "TrayIconGelb"
                             << "gelb";
        // A debt of ten units or more is shown as the debt it is.
        QTest::newRow("-1000") << QByteArray("2.00") << -1000 << "TrayIconGelb"
                               << "gelb";
        QTest::newRow("-1001") << QByteArray("2.00") << -1001 << "TrayIconGelb"
                               << "gelb";
        // With an overdraft of 50 units, a debt of 10 is still enough.
        QTest::newRow("overdraft, -1000") << QByteArray("-50") << -1000 << "TrayIconGruen"
                                          << "gruen";
        QTest::newRow("overdraft, -5001") << QByteArray("-50") << -5001 << "TrayIconGelb"
                                          << "gelb";
    }
    void levels() {
        QFETCH(QByteArray, poorman);
        QFETCH(qint32, quota);
        QFETCH(QString, tray);
        QFETCH(QString, window);
        Program p(
            Config("poorman=" + poorman, "gruen=$00FF00\ngelb=$00FFFF\nrot=$0000FF\nFontFarbe=$FF0000"));
        p.Start();
        p.credit->setAmount(quota);
        p.tray->showCreditLevel();
        p.info->followCredit();
        QVERIFY(!ShownTray(p).isEmpty());
        QCOMPARE(ShownTray(p), tray);
        const QMap<QString, QColor> colours{
            {"gruen", QColor(0, 255, 0)}, {"gelb", QColor(255, 255, 0)}, {"rot", QColor(255, 0, 0)}};
        QCOMPARE(p.info->palette().color(QPalette::Window), colours[window]);
        QCOMPARE(p.InInfo<QLabel>("Label1")->palette().color(QPalette::Window), colours[window]);
        QCOMPARE(p.InInfo<QLabel>("Label3")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    }

    // Nothing known about the credit: the tray warns, the window keeps its
    // ordinary colour and the double click says there is no information, for
    // an ordinary threshold and an overdraft alike.
    void levelsWithoutInformation_data() {
        QTest::addColumn<QByteArray>("poorman");
        QTest::newRow("2.00") << QByteArray("2.00");
        QTest::newRow("overdraft") << QByteArray("-50");
    }
    void levelsWithoutInformation() {
        QFETCH(QByteArray, poorman);
        Program p(Config("poorman=" + poorman, "gruen=$00FF00\ngelb=$00FFFF\nrot=$0000FF"));
        p.Start();
        p.tray->showCreditLevel();
        p.info->followCredit();
        QVERIFY(!p.credit->isKnown());
        QCOMPARE(ShownTray(p), QString("TrayIconGelb"));
        QCOMPARE(p.info->palette().color(QPalette::Window), QColor(0, 255, 0));
        p.boxes.next(ResultOk);
        QTest::mouseDClick(p.InInfo<QLabel>("Label1"), Qt::LeftButton);
        QCOMPARE(p.boxes.texts(),
                 QStringList{"Ihr Druckkontingent beträgt:\n\nLeider keine Information verfügbar."});
    }

    void sameLevelLeavesIconAlone() {
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(500);
        p.tray->showCreditLevel();
        p.credit->setAmount(600);
        p.tray->showCreditLevel();
        QCOMPARE(ShownTray(p), QString("TrayIconGruen"));
        p.credit->warnLow();
        QCOMPARE(ShownTray(p), QString("TrayIconGelb"));
        QCOMPARE(p.credit->amount(), std::optional(600));
    }

    void doubleClickTexts_data() {
        QTest::addColumn<qint32>("quota");
        QTest::addColumn<QString>("amount");
        QTest::newRow("1250") << 1250 << "12.50 Guthabeneinheiten";
        QTest::newRow("-5") << -5 << "-0.05 Guthabeneinheiten";
        QTest::newRow("-999") << -999 << "-9.99 Guthabeneinheiten";
        QTest::newRow("-1000") << -1000 << "-10.00 Guthabeneinheiten";
        QTest::newRow("-1001") << -1001 << "-10.01 Guthabeneinheiten";
        QTest::newRow("largest") << 2147483647 << "21474836.47 Guthabeneinheiten";
    }
    void doubleClickTexts() {
        QFETCH(qint32, quota);
        QFETCH(QString, amount);
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(quota);
        p.boxes.next(ResultOk);
        QTest::mouseDClick(p.InInfo<QLabel>("Label1"), Qt::LeftButton);
        QCOMPARE(p.boxes.texts(), QStringList{"Ihr Druckkontingent beträgt:\n\n" + amount});
        QCOMPARE(p.boxes.shown[0].kind, ScriptedBox::MessageOnce);
    }

    void windowPlace_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("default") << -10 << 10 << QPoint(1850, 10);
        QTest::newRow("flush right") << 0 << 0 << QPoint(1860, 1035);
        QTest::newRow("positive") << 25 << -5 << QPoint(25, 1030);
    }
    void windowPlace() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QPoint, place);
        QCOMPARE(InfoWindow::position(x, y, QSize(1920, 1080)), place);
    }

    // The place kept clear of panels: a bar 30 px high at the top, a panel
    // 40 px wide at the left of a 1920 x 1080 screen.
    void windowKeptInsideTheAvailableArea_data() {
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QPoint>("kept");
        QTest::newRow("fits") << QPoint(1850, 100) << QPoint(1850, 100);
        QTest::newRow("under the bar") << QPoint(1850, 10) << QPoint(1850, 30);
        QTest::newRow("over the panel") << QPoint(10, 500) << QPoint(40, 500);
        QTest::newRow("past the corner") << QPoint(1900, 1070) << QPoint(1860, 1035);
    }
    void windowKeptInsideTheAvailableArea() {
        QFETCH(QPoint, place);
        QFETCH(QPoint, kept);
        QCOMPARE(InfoWindow::keptInside(place, QRect(40, 30, 1880, 1050)), kept);
        QCOMPARE(InfoWindow::keptInside(place, QRect()), place); // no area known: unchanged
    }

    void windowOnScreen() {
        Program p(Config("", "Info=1\nXPos=-10\nYPos=10"));
        p.Start();
        QTRY_VERIFY(p.info->isVisible());
        QCOMPARE(p.info->size(), QSize(60, 45));
        // Of one fixed size, which tiling compositors float.
        QCOMPARE(p.info->minimumSize(), QSize(60, 45));
        QCOMPARE(p.info->maximumSize(), QSize(60, 45));
        QCOMPARE(p.info->pos(), InfoWindow::position(-10, 10, desktopSize()));
        QCOMPARE(p.InInfo<QLabel>("Label1")->text(), QString("Druck"));
        QCOMPARE(p.InInfo<QLabel>("Label3")->text(), QString("Quota"));
        QVERIFY(!p.InInfo<QLabel>("Label2")->isVisible());
        QCOMPARE(p.InInfo<QLabel>("Label3")->geometry(), QRect(0, 18, 60, 18));
    }

    void desktopInfoMenu() {
        Program p(Config("", "Menue=1\nInfo=2"));
        p.Start();
        QVERIFY(!p.info->isVisible());
        p.InTray<QAction>("MenuItemInfo")->trigger();
        QVERIFY(p.info->isVisible());
        QVERIFY(p.InTray<QAction>("MenuItemInfo")->isChecked());
        QCOMPARE(qint32(p.info->mode()), 1);
        p.InTray<QAction>("MenuItemInfo")->trigger();
        QVERIFY(!p.info->isVisible());
        QVERIFY(!p.InTray<QAction>("MenuItemInfo")->isChecked());
        QCOMPARE(qint32(p.info->mode()), 0);
        QFile cfg(p.dir.filePath("bolvander.cfg"));
        cfg.open(QIODevice::ReadOnly);
        QVERIFY(cfg.readAll().contains("Info=2")); // never written
    }

    void analyseMessage_data() {
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint32>("quotaBefore");
        QTest::addColumn<qint32>("quotaAfter");
        QTest::addColumn<qint32>("cost");
        QTest::addColumn<QString>("tray");
        QTest::addColumn<QByteArray>("shown");
        const QByteArray credit = "Damit verfügen Sie über 12,50 Guthabeneinheiten.";
        const QByteArray cost = " Der Druck und wird 0,30 Guthabeneinheiten kosten.";
        QTest::newRow("worked example")
            << QByteArray("Euro") << credit + cost << -1000 << 1250 << 30 << "TrayIconGruen"
            << QByteArray("Damit verfügen Sie über 12,50 Euro. Der Druck und wird 0,30 Euro kosten.");
        QTest::newRow("default unit") << QByteArray("Guthabeneinheiten") << credit + cost << -1000 << 1250
                                      << 30 << "TrayIconGruen" << credit + cost;
        QTest::newRow("other unit word ignored")
            << QByteArray("Guthabeneinheiten") << QByteArray("Damit verfügen Sie über 5 Euro.") << 700 << 700
            << 0 << "TrayIconGruen" << QByteArray("Damit verfügen Sie über 5 Euro.");
        QTest::newRow("used up") << QByteArray("Guthabeneinheiten")
                                 << QByteArray("Ihr Druckkontingent ist vollständig aufgebraucht.") << 500
                                 << 0 << 0 << "TrayIconRot"
                                 << QByteArray("Ihr Druckkontingent ist vollständig aufgebraucht.");
        QTest::newRow("low") << QByteArray("Guthabeneinheiten")
                             << QByteArray("Das Guthaben auf Ihrem Druckkontingent ist gering.") << 5000
                             << 5000 << 0 << "TrayIconGelb"
                             << QByteArray("Das Guthaben auf Ihrem Druckkontingent ist gering.");
        QTest::newRow("cost and used up")
            << QByteArray("Guthabeneinheiten") << "Ihr Druckkontingent ist vollständig aufgebraucht." + cost
            << 500 << 500 << 30 << "TrayIconGruen"
            << "Ihr Druckkontingent ist vollständig aufgebraucht." + cost;
        QTest::newRow("credit and used up")
            << QByteArray("Guthabeneinheiten")
            << credit + " Ihr Druckkontingent ist vollständig aufgebraucht." << 500 << 0 << 0 << "TrayIconRot"
            << credit + " Ihr Druckkontingent ist vollständig aufgebraucht.";
        QTest::newRow("rounding") << QByteArray("Guthabeneinheiten")
                                  << QByteArray("Damit verfügen Sie über 3,456 Guthabeneinheiten.") << -1000
                                  << 346 << 0 << "TrayIconGruen"
                                  << QByteArray("Damit verfügen Sie über 3,456 Guthabeneinheiten.");
        QTest::newRow("credit does not convert")
            << QByteArray("Guthabeneinheiten")
            << QByteArray("Damit verfügen Sie über 1.234,50 Guthabeneinheiten.") << 800 << 800 << 0
            << "TrayIconGruen" << QByteArray("Damit verfügen Sie über 1.234,50 Guthabeneinheiten.");
        QTest::newRow("no end marker")
            << QByteArray("Guthabeneinheiten") << QByteArray("Damit verfügen Sie über 12") << 800 << 800 << 0
            << "TrayIconGruen" << QByteArray("Damit verfügen Sie über 12");
        QTest::newRow("cost ends the text")
            << QByteArray("Guthabeneinheiten") << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.")
            << 800 << 800 << 100 << "TrayIconGruen"
            << QByteArray("Druck und wird 1 Guthabeneinheiten kosten.");
        QTest::newRow("cost does not convert")
            << QByteArray("Guthabeneinheiten") << QByteArray("und wird viel Guthabeneinheiten kosten.") << 800
            << 800 << 0 << "TrayIconGruen" << QByteArray("und wird viel Guthabeneinheiten kosten.");
    }
    void analyseMessage() {
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, text);
        QFETCH(qint32, quotaBefore);
        QFETCH(qint32, quotaAfter);
        QFETCH(qint32, cost);
        QFETCH(QString, tray);
        QFETCH(QByteArray, shown);
        Program p(Config("GHE-String=" + unit));
        p.Start();
        p.credit->setAmount(quotaBefore);
        p.tray->showCreditLevel();
        RpcCall call;
        call.dialogText = text;
        QCOMPARE(p.credit->analyseMessage(call.dialogText), cost);
        QCOMPARE(p.credit->amount(), std::optional(quotaAfter));
        QCOMPARE(ShownTray(p), tray);
        QCOMPARE(call.dialogText, shown);
    }

    void aboutText() {
        QCOMPARE(TrayPresenter::aboutText(),
                 QString("Bolvander V 1.82\n\nArbeitet mit dem Druckquotafilter pknotify von CUPS zusammen.\n"
                         "Die Message-Texte sollten wie im Auslieferungszustand der Zelbin lauten,\n"
                         "sonst ist die korrekte Angabe der Druckerquota nicht möglich.\n\n\n\n"
                         "Lesen Sie die beigelegte Datei \"liesmich\"!"));
        Program p(Config(""));
        p.Start();
        p.boxes.next(ResultOk);
        p.InTray<QAction>("MenuItemAbout")->trigger();
        QCOMPARE(p.boxes.texts(), QStringList{TrayPresenter::aboutText()});
    }

    void askFormRows() {
        Program p(Config(""));
        p.Start();
        RpcCall call;
        call.askItems.resize(3);
        const QByteArray names[] = {"login", "password", "Password"};
        for (int k = 1; k <= 3; ++k) {
            call.askItems[k - 1].prompt = "Frage " + QByteArray::number(k) + ":";
            call.askItems[k - 1].name = names[k - 1];
            call.askItems[k - 1].value = "wert" + QByteArray::number(k);
        }
        BoxAnswerer boxes;
        int height = 0;
        QList<int> labelLefts, editTops;
        bool labelsLevelWithFields = true;
        QList<QLineEdit::EchoMode> modes;
        boxes.Next("Button1", [&](QWidget* w) {
            height = w->height();
            for (int k = 1; k <= 3; ++k) {
                const QRect label = p.InAsk<QLabel>(QString("Label%1").arg(k))->geometry();
                const QRect edit = p.InAsk<QLineEdit>(QString("Edit%1").arg(k))->geometry();
                labelLefts << label.x();
                editTops << edit.y();
                labelsLevelWithFields &=
                    edit.top() <= label.center().y() && label.center().y() <= edit.bottom();
                modes << p.InAsk<QLineEdit>(QString("Edit%1").arg(k))->echoMode();
            }
            QTest::keyClicks(p.InAsk<QLineEdit>(QString("Edit%1").arg(1)), "-neu");
        });
        p.ask->askFor(call.askItems);
        QCOMPARE(height, 100);
        QCOMPARE(labelLefts, (QList<int>{10, 10, 10}));
        QCOMPARE(editTops, (QList<int>{8, 33, 58}));
        QVERIFY(labelsLevelWithFields);
        QCOMPARE(modes,
                 (QList<QLineEdit::EchoMode>{QLineEdit::Normal, QLineEdit::Password, QLineEdit::Normal}));
        QCOMPARE(call.askItems[0].value, QByteArray("wert1-neu"));
        QCOMPARE(call.askItems[1].value, QByteArray("wert2"));
        QVERIFY(p.ask->findChildren<QLineEdit*>().isEmpty()); // rows removed on close
        QVERIFY(p.InAsk<QPushButton>("Button1")->geometry() == QRect(192, 8, 75, 25));
        QVERIFY(p.ask->findChild<QLineEdit*>("Edit1") == nullptr);

        // The close box returns the fields as OK does.
        call.askItems.resize(2);
        BoxAnswerer closer;
        closer.Next("close", [&](QWidget*) {
            QTest::keyClicks(p.InAsk<QLineEdit>(QString("Edit%1").arg(2)), "x");
            height = p.ask->height();
        });
        p.ask->askFor(call.askItems);
        QCOMPARE(height, 75);
        QCOMPARE(call.askItems[0].value, QByteArray("wert1-neu"));
        QCOMPARE(call.askItems[1].value, QByteArray("wert2x"));
    }

    // The dialog is answered from the keyboard: Return in a field or on OK
    // answers with OK, Escape as the close box does; every way sends the
    // fields as typed. At the usual and at a large font each prompt stands
    // whole left of its field and level with it, and no row reaches under
    // the OK button.
    void askFormKeysAndLayout_data() {
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        const struct {
            const char* answer;
            int result;
        } answers[] = {{"Return in a field", QDialog::Accepted},
                       {"Return in the last field", QDialog::Accepted},
                       {"Tab to OK, Return", QDialog::Accepted},
                       {"Tab to OK, Space", QDialog::Accepted},
                       {"Escape", QDialog::Rejected},
                       {"close box", QDialog::Rejected}};
        for (int pointSize : {9, 24}) {
            for (const auto& a : answers)
                QTest::addRow("%s, %d pt", a.answer, pointSize) << pointSize << QString(a.answer) << a.result;
        }
    }
    void askFormKeysAndLayout() {
        QFETCH(int, pointSize);
        QFETCH(QString, answer);
        QFETCH(int, result);
        const QFont before = QApplication::font();
        const auto restoreFont = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        Program p(Config(""));
        p.Start();
        QList<AskItem> items{{"Benutzername:", "login", "anna"},
                             {"Kennwort:", "password", ""},
                             {"Kostenstelle, Abteilung:", "kostenstelle", "4711"}};
        BoxAnswerer boxes;
        QStringList faults;
        bool closedByKeys = false;
        QString masked;
        boxes.Next("", [&](QWidget* dialog) {
            dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(dialog))
                faults << "the dialog is not active";
            auto* ok = p.InAsk<QPushButton>("Button1");
            const QRect okRect(ok->mapTo(dialog, QPoint(0, 0)), ok->size());
            if (!dialog->rect().contains(okRect))
                faults << "OK lies outside the dialog";
            for (int k = 1; k <= 3; ++k) {
                auto* label = p.InAsk<QLabel>(QString("Label%1").arg(k));
                auto* edit = p.InAsk<QLineEdit>(QString("Edit%1").arg(k));
                const QRect labelRect(label->mapTo(dialog, QPoint(0, 0)), label->size());
                const QRect editRect(edit->mapTo(dialog, QPoint(0, 0)), edit->size());
                const QString row = QString("row %1: ").arg(k);
                if (labelRect.intersects(editRect))
                    faults << row + "the field covers the prompt";
                if (labelRect.right() >= editRect.left())
                    faults << row + "the prompt is not left of its field";
                if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
                    faults << row + "the prompt is cut";
                if (editRect.top() > labelRect.center().y() || labelRect.center().y() > editRect.bottom())
                    faults << row + "the prompt is not level with its field";
                if (edit->height() < edit->sizeHint().height())
                    faults << row + "the field is lower than its text";
                if (okRect.intersects(editRect) || okRect.intersects(labelRect))
                    faults << row + "the row reaches under OK";
                if (!dialog->rect().contains(editRect) || !dialog->rect().contains(labelRect))
                    faults << row + "the row lies outside the dialog";
            }
            if (QApplication::focusWidget() != p.InAsk<QLineEdit>("Edit1"))
                faults << "the first field has not the focus";
            QTest::keyClicks(QApplication::focusWidget(), "-neu");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), "geheim");
            masked = p.InAsk<QLineEdit>("Edit2")->displayText();
            if (answer == "Return in a field") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            } else if (answer == "Return in the last field") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
            } else if (answer.startsWith("Tab to OK")) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                if (QApplication::focusWidget() != ok)
                    faults << "Tab does not reach OK";
                QTest::keyClick(QApplication::focusWidget(),
                                answer.endsWith("Space") ? Qt::Key_Space : Qt::Key_Return);
            } else if (answer == "Escape") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                dialog->close();
            }
            closedByKeys = !dialog->isVisible();
            if (!closedByKeys)
                dialog->close();
        });
        const int answered = p.ask->askFor(items);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        QVERIFY(closedByKeys);
        QCOMPARE(answered, result);
        QCOMPARE(masked, QString("******"));
        QCOMPARE(items[0].value, QByteArray("anna-neu"));
        QCOMPARE(items[1].value, QByteArray("geheim"));
        QCOMPARE(items[2].value, QByteArray("4711"));
        QVERIFY(p.ask->findChildren<QLineEdit*>().isEmpty()); // rows removed on close
    }

    // A hundred fields do not make the dialog taller than the screen: the rows
    // scroll, OK stays in view, and the last field, once it has the focus, is
    // scrolled into view. Its rows keep their places among themselves.
    void askFormWithManyRowsFitsTheScreen() {
        Program p(Config(""));
        p.Start();
        RpcCall call;
        call.askItems.resize(100);
        for (int k = 1; k <= 100; ++k) {
            call.askItems[k - 1].prompt = "Feld " + QByteArray::number(k) + ":";
            call.askItems[k - 1].name = "feld" + QByteArray::number(k);
            call.askItems[k - 1].value = "wert" + QByteArray::number(k);
        }
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        BoxAnswerer boxes;
        QRect frame, ok;
        bool active = false, lastFocused = false;
        QRect lastShown, lastBefore;
        QRect viewport;
        int lastTop = 0;
        boxes.Next("Button1", [&](QWidget* dialog) {
            frame = dialog->frameGeometry();
            auto* okButton = p.InAsk<QPushButton>("Button1");
            ok = QRect(okButton->mapToGlobal(QPoint(0, 0)), okButton->size());
            auto* last = p.InAsk<QLineEdit>("Edit100");
            lastTop = last->y();
            QWidget* view = p.InAsk<QScrollArea>("AskRows")->viewport();
            viewport = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
            lastBefore = QRect(last->mapToGlobal(QPoint(0, 0)), last->size());
            dialog->activateWindow();
            active = QTest::qWaitForWindowActive(dialog);
            last->setFocus();
            lastFocused = last->hasFocus();
            lastShown = QRect(last->mapToGlobal(QPoint(0, 0)), last->size());
            QTest::keyClicks(last, "-neu");
        });
        p.ask->askFor(call.askItems);
        QVERIFY2(screen.contains(frame), qPrintable(QString("dialog %1,%2 %3x%4")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));
        QVERIFY(frame.contains(ok));
        QVERIFY(!viewport.intersects(lastBefore)); // far below at first
        QVERIFY(active);
        QVERIFY(lastFocused);
        QVERIFY(viewport.contains(lastShown));
        QVERIFY(!ok.intersects(lastShown));
        QCOMPARE(lastTop, 99 * 25 + 8);
        QCOMPARE(call.askItems[99].value, QByteArray("wert100-neu"));
        QCOMPARE(call.askItems[0].value, QByteArray("wert1"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

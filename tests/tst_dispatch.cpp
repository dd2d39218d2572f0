#include "boxes.h"
#include "core/constants.h"
#include "net/tcplistener.h"
#include "peer.h"
#include "platform/messageboxes.h"
#include "program.h"
#include "requests.h"
#include "wire/base64.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>

#include <atomic>
#include <thread>

// The print server's calls carried out end to end on the real main form, over
// loopback, with the boxes answered by the test.
class TestDispatch : public QObject {
    Q_OBJECT

    static std::unique_ptr<Client> Call(const Program& p, const QByteArray& body) {
        auto c = std::make_unique<Client>(p.Port());
        c->WaitConnected();
        c->Send(req::Classic(body));
        return c;
    }
    static QByteArray Ok() { return Reply(RpcCall::makeResponse("base64", "OK")); }
    static QByteArray Cancel() { return Reply(RpcCall::makeResponse("base64", "CANCEL")); }

    const QByteArray confirmText_ =
        "Damit verfügen Sie über 10,00 Guthabeneinheiten. Der Auftrag hat 3 Seiten und wird "
        "2,50 Guthabeneinheiten kosten.";

private slots:
    void confirmation_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QByteArray>("answer"); // the reply
        QTest::addColumn<qint32>("quota");
        QTest::addColumn<QString>("tray");
        QTest::addColumn<bool>("allFollowing");
        QTest::addColumn<QString>("trace");
        QTest::newRow("yes") << int(ResultYes) << Ok() << 750 << "TrayIconGelb" << false << "Benutzer: OK";
        QTest::newRow("cancel") << int(ResultCancel) << Cancel() << 1000 << "TrayIconGruen" << false
                                << "Benutzer: CANCEL";
        QTest::newRow("yes to all") << int(ResultYesToAll) << Ok() << 750 << "TrayIconGelb" << true
                                    << "Benutzer: OK + alle folgenden";
    }
    void confirmation() {
        QFETCH(int, button);
        QFETCH(QByteArray, answer);
        QFETCH(qint32, quota);
        QFETCH(QString, tray);
        QFETCH(bool, allFollowing);
        QFETCH(QString, trace);
        Program p(Config("AlleErlauben=1\ndebug=1\npoorman=8"));
        p.Start();
        p.boxes.next(button);
        auto c = Call(p, req::ShowDialog(confirmText_, "1"));
        QTRY_VERIFY(c->closed);
        QCOMPARE(c->got, answer);
        QCOMPARE(p.boxes.texts(), QStringList{QString::fromUtf8(confirmText_)});
        QCOMPARE(p.boxes.shown[0].kind, ScriptedBox::Confirmation);
        QCOMPARE(p.boxes.shown[0].buttons, unsigned(YesButton | CancelButton | YesToAllButton));
        QCOMPARE(p.credit->amount(), std::optional(quota));
        QCOMPARE(ShownTray(p), tray);
        QCOMPARE(p.endpoint->allFollowingCostsConfirmed(), allFollowing);
        QVERIFY(p.TraceText().contains(trace));
    }

    // The desktop's own confirmation box closed by its close box answers as Cancel does.
    void confirmationClosedByItsCloseBox() {
        Program p(Config("AlleErlauben=1\ndebug=1\npoorman=8"));
        p.desktopBoxes = true;
        p.Start();
        BoxAnswerer boxes;
        boxes.Next("close");
        auto c = Call(p, req::ShowDialog(confirmText_, "1"));
        QTRY_VERIFY(c->closed);
        QCOMPARE(c->got, Cancel());
        QCOMPARE(boxes.texts, QStringList{QString::fromUtf8(confirmText_)});
        QCOMPARE(boxes.buttons, QStringList{"ButtonCancel,ButtonYes,ButtonYesToAll"});
        QCOMPARE(p.credit->amount(), std::optional(1000));
        QCOMPARE(ShownTray(p), QString("TrayIconGruen"));
        QVERIFY(!p.endpoint->allFollowingCostsConfirmed());
        QVERIFY(p.TraceText().contains("Benutzer: CANCEL"));
    }

    void creditFollowsConfirmedCosts() {
        Program p(Config("AlleErlauben=1\npoorman=8", "gruen=$00FF00\ngelb=$00FFFF\nrot=$0000FF"));
        p.Start();
        p.boxes.next(ResultYesToAll);
        auto first = Call(p, req::ShowDialog(confirmText_, "1"));
        QTRY_VERIFY(first->closed);
        QCOMPARE(p.credit->amount(), std::optional(750));
        // Later confirmations are answered without a box and still lower the credit.
        const QByteArray costOnly = "Der Auftrag hat 3 Seiten und wird 2,50 Guthabeneinheiten kosten.";
        auto second = Call(p, req::ShowDialog(costOnly, "1"));
        QTRY_VERIFY(second->closed);
        QCOMPARE(second->got, Ok());
        QCOMPARE(p.credit->amount(), std::optional(500));
        QCOMPARE(ShownTray(p), QString("TrayIconGelb"));
        QCOMPARE(p.info->palette().color(QPalette::Window), QColor(255, 255, 0));
        auto third = Call(p, req::ShowDialog("Der Druck und wird 5 Guthabeneinheiten kosten.", "1"));
        QTRY_VERIFY(third->closed);
        QCOMPARE(p.credit->amount(), std::optional(0));
        QCOMPARE(ShownTray(p), QString("TrayIconRot"));
        QCOMPARE(p.boxes.shown.size(), 1);
        // A message always shows its box.
        p.boxes.next(ResultOk);
        auto message = Call(p, req::ShowDialog("Ihr Auftrag wurde gedruckt.", "0"));
        QTRY_VERIFY(message->closed);
        QCOMPARE(message->got, Ok());
        QCOMPARE(p.boxes.shown.size(), 2);
        QCOMPARE(p.boxes.shown[1].kind, ScriptedBox::Message);
        QCOMPARE(p.credit->amount(), std::optional(0));
    }

    void twoButtonsWithoutAlleErlauben() {
        Program p(Config(""));
        p.Start();
        p.boxes.next(ResultYes);
        auto c = Call(p, req::ShowDialog("und wird 1 Guthabeneinheiten kosten.", "1"));
        QTRY_VERIFY(c->closed);
        QCOMPARE(p.boxes.shown.value(0).buttons, unsigned(YesButton | CancelButton));
        QVERIFY(!p.credit->isKnown()); // a cost says nothing about a credit nobody knows
        QCOMPARE(ShownTray(p), QString("TrayIconGelb"));
    }

    void saturatesInsteadOfWrapping() {
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(std::numeric_limits<qint32>::min() + 5);
        p.boxes.next(ResultYes);
        auto c = Call(p, req::ShowDialog("und wird 1 Guthabeneinheiten kosten.", "1"));
        QTRY_VERIFY(c->closed);
        QCOMPARE(p.credit->amount(), std::optional(std::numeric_limits<qint32>::min()));
    }

    void desktopInfo_data() {
        QTest::addColumn<int>("info");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::addColumn<int>("infoAfter");
        QTest::newRow("0") << 0 << false << false << 0;
        QTest::newRow("1") << 1 << true << true << 1;
        QTest::newRow("2") << 2 << false << true << 1;
    }
    void desktopInfo() {
        QFETCH(int, info);
        QFETCH(bool, before);
        QFETCH(bool, after);
        QFETCH(int, infoAfter);
        Program p(Config("", "Info=" + QByteArray::number(info)));
        p.Start();
        QTest::qWait(20);
        QCOMPARE(p.info->isVisible(), before);
        bool during = false;
        QPoint place;
        p.boxes.next(ResultOk, [&](const ScriptedBox& box) {
            during = p.info->isVisible();
            place = box.place ? box.place(QSize(300, 100)) : QPoint(-1, -1);
        });
        auto c = Call(p, req::ShowDialog("Hallo", "0"));
        QTRY_VERIFY(c->closed);
        QVERIFY(during);
        QCOMPARE(place, QPoint(desktopSize().width() / 2 - 150, desktopSize().height() / 2 - 50));
        QTest::qWait(20);
        QCOMPARE(p.info->isVisible(), after);
        QCOMPARE(qint32(p.info->mode()), infoAfter);
        QCOMPARE(p.InTray<QAction>("MenuItemInfo")->isChecked(), info == 2 || info == 1);
    }

    // Without a tray the info window shows the credit whatever Info says: it
    // appears without taking the keyboard focus, and boxes, messages and level
    // changes leave it shown.
    void noTrayKeepsTheInfoWindowAfterBoxes() {
        Program p(Config("", "Info=0"));
        p.Start();
        QVERIFY(!p.info->isVisible());
        // Offscreen there is no tray: the window comes 5 s after the start-up tick.
        p.steps->finishStartup();
        QTRY_VERIFY_WITH_TIMEOUT(p.info->isVisible(), 8000);
        // Offscreen every shown window becomes active; the attribute is what
        // keeps a window manager from giving it the focus.
        QVERIFY(p.info->testAttribute(Qt::WA_ShowWithoutActivating));
        const struct {
            const char* name;
            QByteArray text;
            QByteArray confirm;
            int button;
        } calls[] = {
            {"message", "Hallo", "0", ResultOk},
            {"level change", "Ihr Druckkontingent ist vollständig aufgebraucht.", "0", ResultOk},
            {"confirmation", "und wird 1 Guthabeneinheiten kosten.", "1", ResultYes},
            {"cancelled", "und wird 1 Guthabeneinheiten kosten.", "1", ResultCancel},
        };
        for (const auto& call : calls) {
            const qsizetype before = p.boxes.shown.size();
            p.boxes.next(call.button);
            auto c = Call(p, req::ShowDialog(call.text, call.confirm));
            QTRY_VERIFY(c->closed);
            QCOMPARE(p.boxes.shown.size(), before + 1);
            QTest::qWait(50);
            QVERIFY2(p.info->isVisible(), call.name);
            QCOMPARE(qint32(p.info->mode()), 0);
        }
        p.credit->setAmount(150);
        QTest::qWait(20);
        QVERIFY(p.info->isVisible());
    }

    void callsWaitWhileABoxIsOpen() {
        Program p(Config("debug=1"));
        p.Start();
        std::unique_ptr<Client> second, nop;
        int openWhileWaiting = 0;
        p.boxes.next(ResultYes, [&](const ScriptedBox&) {
            // While the first box is open: a nop is answered at once, a second
            // confirmation waits for its turn.
            second = Call(p, req::ShowDialog("und wird 2 Guthabeneinheiten kosten.", "1"));
            nop = Call(p, req::Body("nop"));
            QTRY_VERIFY(nop->closed);
            QCOMPARE(nop->got, Reply(RpcCall::makeResponse("boolean", "1")));
            QTest::qWait(100);
            QVERIFY(!second->closed);
            openWhileWaiting = p.boxes.openCount();
        });
        p.boxes.next(ResultCancel);
        auto first = Call(p, req::ShowDialog("und wird 1 Guthabeneinheiten kosten.", "1"));
        QTRY_VERIFY(first->closed);
        QCOMPARE(first->got, Ok());
        QTRY_VERIFY(second->closed);
        QCOMPARE(second->got, Cancel());
        QCOMPARE(openWhileWaiting, 1);
        QCOMPARE(p.boxes.texts(), (QStringList{"und wird 1 Guthabeneinheiten kosten.",
                                               "und wird 2 Guthabeneinheiten kosten."}));
        QVERIFY(!p.credit->isKnown());
    }

    void thousandNopsWhileABoxIsOpen() {
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(1000);
        const quint16 port = p.Port();
        std::atomic<int> answered{0};
        std::thread load;
        const auto joinLoad = qScopeGuard([&] {
            if (load.joinable())
                load.join();
        });
        // When the box opens, a second peer calls nop 1,000 times, one
        // connection each, served by the box's own loop; then the box is
        // answered.
        p.boxes.onOpened = [&](int) {
            load = std::thread([&] {
                const QByteArray request = req::Classic(req::Body("nop"));
                for (int i = 0; i < 1000; ++i) {
                    QTcpSocket s;
                    s.connectToHost(QHostAddress::LocalHost, port);
                    if (!s.waitForConnected(5000))
                        continue;
                    s.write(request);
                    QByteArray got;
                    while (s.waitForReadyRead(5000))
                        got += s.readAll();
                    got += s.readAll();
                    if (got.endsWith("</methodResponse>"))
                        ++answered;
                }
                QMetaObject::invokeMethod(
                    &p.boxes, [&] { p.boxes.answer(ResultYes); }, Qt::QueuedConnection);
            });
        };
        auto c = Call(p, req::ShowDialog("und wird 2 Guthabeneinheiten kosten.", "1"));
        QTRY_VERIFY_WITH_TIMEOUT(c->closed, 70000);
        load.join();
        QCOMPARE(answered.load(), 1000);
        QCOMPARE(c->got, Ok());
        QCOMPARE(p.credit->amount(), std::optional(800));
    }

    // A peer that reset its connection while the box was open is gone: the
    // answer is not delivered and no cost is deducted.
    void peerGoneWhileBoxOpen() {
        Program p(Config("debug=1"));
        p.Start();
        p.credit->setAmount(1000);
        std::unique_ptr<Client> c;
        p.boxes.next(ResultYes, [&](const ScriptedBox&) {
            const linger reset{1, 0}; // the close sends a reset
            ::setsockopt(int(c->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            c->socket.abort();
            QTest::qWait(100);
        });
        c = Call(p, req::ShowDialog("und wird 1 Guthabeneinheiten kosten.", "1"));
        QTRY_COMPARE(p.boxes.shown.size(), 1);
        QTRY_VERIFY(p.TraceText().contains("konnte nicht zugestellt werden"));
        QCOMPARE(p.credit->amount(), std::optional(1000)); // the print server never got the confirmation
        QCOMPARE(p.listener->connectionCount(), 0);
        auto nop = Call(p, req::Body("nop"));
        QTRY_VERIFY(nop->closed);
        QCOMPARE(nop->got, Reply(RpcCall::makeResponse("boolean", "1")));
    }

    // A peer that ends its sending side with its request still reads: the box
    // shows, the credit is read from the text, the answer reaches the peer and
    // the confirmed cost is deducted. A nop is answered the same way.
    void requestWithEndOfStream() {
        Program p(Config("debug=1"));
        p.Start();
        p.boxes.next(ResultYes);
        const QByteArray text =
            "Damit verfügen Sie über 10,00 Guthabeneinheiten. Der Auftrag hat 5 Seiten und wird "
            "2,50 Guthabeneinheiten kosten.";
        QByteArray answer = "(none)";
        std::atomic<bool> done{false};
        std::thread peer([&] {
            answer = SendWithEndOfStream(p.Port(), req::Classic(req::ShowDialog(text, "1")));
            done = true;
        });
        QTRY_VERIFY(done);
        peer.join();
        QTRY_COMPARE(p.boxes.texts(), QStringList{QString::fromUtf8(text)});
        QCOMPARE(answer, Reply(RpcCall::makeResponse("base64", "OK")));
        QCOMPARE(p.credit->amount(), std::optional(750)); // read from the text, the confirmed cost deducted
        QVERIFY(!p.TraceText().contains("konnte nicht zugestellt werden"));
        std::thread nop([&] {
            answer = SendWithEndOfStream(p.Port(), req::Classic(req::Body("nop")));
            done = true;
        });
        done = false;
        QTRY_VERIFY(done);
        nop.join();
        QCOMPARE(answer, Reply(RpcCall::makeResponse("boolean", "1")));
    }

    // Rejected connections from any host cannot grow the memo or the log
    // without end: the memo keeps its last 20,000 lines, the log moves aside at
    // logMaxMB.
    void manyRejectedConnectionsAreBounded() {
        Program p(Config("debug=1\nClientIP=127.0.0.1\nlogMaxMB=1\nlogDatei={dir}/bolvander.log"));
        p.Start();
        // Offscreen there is no tray: the start-up lines, the no-tray line
        // included, come before the connections, however long they take.
        p.steps->finishStartup();
        QTRY_VERIFY_WITH_TIMEOUT(p.TraceText().contains("Kein Infobereich (Tray) gefunden"), 8000);
        constexpr int kConnections = 50000;
        std::atomic<int> made{0}, failed{0};
        std::thread peer([&] {
            const linger reset{1, 0}; // closed with a reset: no port stays in TIME_WAIT
            for (int i = 0; i < kConnections; ++i) {
                const int fd = ConnectFrom(p.Port(), "127.0.0.3");
                if (fd >= 0) {
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    ::close(fd);
                } else {
                    ++failed;
                }
                ++made;
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(made == kConnections, 110000);
        peer.join();
        QCOMPARE(int(failed), 0);
        QTRY_COMPARE_WITH_TIMEOUT(p.listener->connectionCount(), 0, 10000);
        p.debug->flushTraceView();
        QCOMPARE(p.InDebug<QPlainTextEdit>("Memo1")->document()->blockCount(),
                 DebugWindow::kTraceViewMaxLines);
        const QFileInfo log(p.dir.filePath("bolvander.log")), previous(p.dir.filePath("bolvander.log.1"));
        QVERIFY(log.exists() && previous.exists());
        QVERIFY(!QFileInfo::exists(p.dir.filePath("bolvander.log.2")));
        QVERIFY(log.size() + previous.size() <= 2 * 1024 * 1024);
        QVERIFY(p.TraceText().endsWith("TCP disconnect"));
    }

    void askDatas() {
        Program p(Config("debug=1"));
        p.Start();
        p.boxes.next(BoxAnswer(QList<QByteArray>{"bert", "geheim"}));
        auto c = Call(p, req::AskDatas({{"Login:", "login", "anna"}, {"Kennwort:", "password", ""}}));
        QTRY_VERIFY(c->closed);
        QCOMPARE(p.boxes.shown.value(0).kind, ScriptedBox::DataEntry);
        QCOMPARE(p.boxes.shown.value(0).itemTexts(),
                 (QStringList{"Login:|login|anna", "Kennwort:|password|"}));
        RpcCall expected;
        expected.askItems.resize(2);
        expected.askItems[0].name = "login";
        expected.askItems[0].value = "bert";
        expected.askItems[1].name = "password";
        expected.askItems[1].value = "geheim";
        QCOMPARE(c->got, Reply(expected.makeAskDatasResponse()));
        QVERIFY(!p.TraceText().contains("geheim")); // what the user types stays out of the trace
        QVERIFY(p.TraceText().contains("... Beende AskForm.ShowModal ..."));
    }

    // An askDatas call that comes while a start-up box is open waits until
    // start-up is done, and then asks the user.
    void askDatasDuringStartupBoxWaitsForTheDialog() {
        Program p(Config("debug=1\nBalance Datei={dir}/saldo.txt"));
        std::unique_ptr<Client> c;
        bool answeredWhileBoxOpen = true;
        p.boxes.next(ResultOk, [&](const ScriptedBox&) { // the balance file's warning
            c = Call(p, req::AskDatas({{"Login:", "login", "anna"}}));
            QTest::qWait(300);
            answeredWhileBoxOpen = c->closed;
        });
        p.boxes.next(BoxAnswer(QList<QByteArray>{"anna-neu"}));
        p.Start();
        QVERIFY(!answeredWhileBoxOpen);
        QTRY_VERIFY(c->closed);
        RpcCall expected;
        expected.askItems = {AskItem{"Login:", "login", "anna-neu"}};
        QCOMPARE(c->got, Reply(expected.makeAskDatasResponse()));
        QCOMPARE(p.boxes.texts().value(0),
                 "Fehler: Die Balance-Datei \n" + p.dir.filePath("saldo.txt") + "\nexistiert nicht!");
        QCOMPARE(p.boxes.shown.value(1).itemTexts(), QStringList{"Login:|login|anna"});
    }

    // The prompts show what the print server sent, the password field masks
    // with "*", and Escape closes the dialog as its close box does: there is
    // no cancel, and the answer carries what was typed.
    void askDatasShowsPromptsAsSent_data() {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("italics and entity") << "<i>Name</i> &amp; mehr:";
        QTest::newRow("bold and line feed") << "<b>Konto</b>\nNummer:";
        QTest::newRow("image") << "<img src=\"x.png\">Bild:";
    }
    void askDatasShowsPromptsAsSent() {
        QFETCH(QString, prompt);
        Program p(Config("debug=1"));
        p.desktopBoxes = true; // the data-entry dialog itself
        p.Start();
        BoxAnswerer boxes;
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QString masked;
        bool closedByEscape = false;
        boxes.Next("", [&](QWidget* dialog) {
            shown = p.InAsk<QLabel>(QString("Label%1").arg(1))->text();
            format = p.InAsk<QLabel>(QString("Label%1").arg(1))->textFormat();
            QTest::keyClicks(p.InAsk<QLineEdit>(QString("Edit%1").arg(2)), "geheim");
            masked = p.InAsk<QLineEdit>(QString("Edit%1").arg(2))->displayText();
            QTest::keyClick(p.InAsk<QLineEdit>(QString("Edit%1").arg(1)), Qt::Key_Escape);
            closedByEscape = !dialog->isVisible();
            if (!closedByEscape)
                dialog->close();
        });
        auto c = Call(p, req::AskDatas({{prompt.toUtf8(), "login", "anna"}, {"Kennwort:", "password", ""}}));
        QTRY_VERIFY(c->closed);
        QCOMPARE(shown, prompt);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(masked, QString("******"));
        QVERIFY(closedByEscape);
        QVERIFY(c->got.contains(toBase64("geheim"))); // the input goes back as typed
        QVERIFY(c->got.contains(toBase64("anna")));
    }
};

QTEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"

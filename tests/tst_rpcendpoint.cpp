#include "core/logger.h"
#include "peer.h"
#include "platform/messageboxes.h"
#include "net/tcplistener.h"
#include "requests.h"
#include "rpc/rpcendpoint.h"

#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

// Stands in for the desktop: records what the endpoint asks of it and answers
// boxes as the test says, optionally keeping a box "open" in a nested loop.
class FakeCallHandler : public CallHandler {
public:
    QStringList events;
    QStringList errorBoxes;
    qint32 cost = 0;
    std::function<CostConfirmation(const QByteArray&)> confirm = [](const QByteArray&) {
        return CostConfirmation::Yes;
    };
    std::function<void(RpcCall&)> ask = [](RpcCall&) {};
    std::function<void()> onMessage = [] {};
    bool quit = false;
    qint32 confirmedCost = 0;

    qint32 prepareMessage(RpcCall& call) override {
        events << "prepare " + QString::fromUtf8(call.dialogText);
        return cost;
    }
    void showPrintServerMessage(const QByteArray& text) override {
        events << "message " + QString::fromUtf8(text);
        onMessage();
    }
    CostConfirmation confirmCost(const QByteArray& text) override {
        events << "confirm " + QString::fromUtf8(text);
        return confirm(text);
    }
    void deductCost(qint32 c) override {
        events << "cost " + QString::number(c);
        confirmedCost += c;
    }
    void askForData(RpcCall& call) override {
        events << "ask";
        ask(call);
    }
    void showSocketError(const QString& text) override { errorBoxes << text; }
    void quitApplication() override { quit = true; }
};

class TestRpcEndpoint : public QObject {
    Q_OBJECT
    TcpListener* component_ = nullptr;
    FakeCallHandler* m_handler = nullptr;
    RpcEndpoint* endpoint_ = nullptr;
    QStringList memo_;
    Logger log_;
    quint16 port_ = 0;

    bool MemoHas(const QString& line) const { return memo_.contains(line); }
    // Lets the endpoint work until the peer has its answer or the time is up.
    void Settle(int ms = 300) { QTest::qWait(ms); }

private slots:
    void init() {
        log_.setOptions(LogOptions{true, QString(), 0});
        memo_.clear();
        log_.setTraceSink([this](const QByteArray& t) { memo_ << QString::fromUtf8(t); });
        component_ = new TcpListener;
        component_->setPort(0);
        m_handler = new FakeCallHandler;
        endpoint_ = new RpcEndpoint(*component_, log_);
        endpoint_->setCallHandler(m_handler);
        endpoint_->setAllowedPeerAddress("127.0.0.1");
        endpoint_->setIfconfigCommand("/nonexistent/ifconfig");
        QVERIFY(component_->listen());
        port_ = component_->serverPort();
    }
    void cleanup() {
        delete endpoint_;
        delete component_;
        delete m_handler;
        log_.setTraceSink(nullptr);
    }

    void nopIsAnswered_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        const QByteArray body = req::Body("nop");
        const QByteArray header = req::ClassicHeader(body.size());
        QTest::newRow("one packet") << QList<QByteArray>{header + body};
        QTest::newRow("header and body") << QList<QByteArray>{header, body};
        QTest::newRow("body in three")
            << QList<QByteArray>{header, body.left(7), body.mid(7, 9), body.mid(16)};
        QTest::newRow("header split") << QList<QByteArray>{header.left(30), header.mid(30) + body};
        QTest::newRow("python 3 header") << QList<QByteArray>{req::Python3Header(body.size()) + body};
    }
    void nopIsAnswered() {
        QFETCH(QList<QByteArray>, pieces);
        Client c(port_);
        QVERIFY(c.WaitConnected());
        for (const QByteArray& p : pieces) {
            c.Send(p);
            QTest::qWait(40); // each piece arrives on its own
        }
        QTRY_VERIFY(c.closed);
        QCOMPARE(c.got, Reply(RpcCall::makeResponse("boolean", "1")));
        QCOMPARE(memo_.filter("Received: ").size(), pieces.size());
        QCOMPARE(memo_.last(), QString("TCP disconnect"));
        QVERIFY(!MemoHas("Warning: Received mit a.Socket.GetMessage aber Puffergröße a=0 !!!\n"));
    }

    void unusableRequestsGetNoAnswer_data() {
        QTest::addColumn<QByteArray>("request");
        const QByteArray body = req::Body("nop");
        QTest::newRow("wrong content type") << req::ClassicHeader(body.size(), "text/html") + body;
        QTest::newRow("length one too long") << req::ClassicHeader(body.size() + 1) + body;
        QTest::newRow("unknown method") << req::Classic(req::Body("print"));
        QTest::newRow("not http") << QByteArray("hallo\n\n");
    }
    void unusableRequestsGetNoAnswer() {
        QFETCH(QByteArray, request);
        Client c(port_);
        QVERIFY(c.WaitConnected());
        c.Send(request);
        Settle();
        QVERIFY(!c.closed); // the connection stays until the peer closes it
        QCOMPARE(c.got, QByteArray());
        c.socket.disconnectFromHost();
        QTRY_VERIFY(MemoHas("TCP disconnect"));
        QVERIFY(MemoHas("Warning: Received mit a.Socket.GetMessage aber Puffergröße a=0 !!!\n"));
        QTRY_COMPARE(component_->connectionCount(), 0);
    }

    void peerCheck_data() {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << "127.0.0.1"
                               << "127.0.0.1" << true;
        QTest::newRow("wildcard") << "*"
                                  << "127.0.0.2" << true;
        QTest::newRow("other host") << "127.0.0.1"
                                    << "127.0.0.2" << false;
        QTest::newRow("leading zero is another text") << "127.0.0.01"
                                                      << "127.0.0.1" << false;
        QTest::newRow("no configuration") << ""
                                          << "127.0.0.1" << false;
        // Several print servers: each is admitted, any other host refused.
        const QString servers = "127.0.0.1, 127.0.0.2";
        QTest::newRow("first of two") << servers << "127.0.0.1" << true;
        QTest::newRow("second of two") << servers << "127.0.0.2" << true;
        QTest::newRow("neither of two") << servers << "127.0.0.3" << false;
        QTest::newRow("list without blanks") << "127.0.0.4,127.0.0.2"
                                             << "127.0.0.2" << true;
    }
    void peerCheck() {
        QFETCH(QString, allowed);
        QFETCH(QString, from);
        QFETCH(bool, accepted);
        endpoint_->setAllowedPeerAddress(allowed);
        Client c(port_, from);
        QVERIFY(c.WaitConnected());
        c.Send(req::Classic(req::Body("quitApplication")));
        QTRY_VERIFY(c.closed);
        QVERIFY(MemoHas("Accept, Adresse: " + from));
        if (accepted) {
            QCOMPARE(c.got, Reply(RpcCall::makeResponse("boolean", "1")));
            QVERIFY(m_handler->quit);
        } else {
            QCOMPARE(c.got, QByteArray());
            QVERIFY(!m_handler->quit);
            QVERIFY(MemoHas("Die sendente Client IP (" + from + ") stimmt nicht mit dem erwarteten Wert (" +
                            allowed + ") überein. Die Verbindung wird deshalb beendet."));
            QVERIFY2(memo_.filter("Received").isEmpty(),
                     qPrintable(memo_.join("|"))); // nothing it sent was read
        }
        QTRY_COMPARE(component_->connectionCount(), 0);
    }

    void rejectedPeerCannotHoldSockets() {
        QList<Client*> clients;
        for (int i = 0; i < 20; ++i)
            clients << new Client(port_, "127.0.0.2");
        for (Client* c : clients)
            QTRY_VERIFY(c->closed); // closed by us although the peer never closes
        QTRY_COMPARE(component_->connectionCount(), 0);
        qDeleteAll(clients);
        // and the print server is still served
        Client ok(port_);
        QVERIFY(ok.WaitConnected());
        ok.Send(req::Classic(req::Body("nop")));
        QTRY_VERIFY(ok.closed);
        QCOMPARE(ok.got, Reply(RpcCall::makeResponse("boolean", "1")));
    }

    void oversizeRequestIsCutOff() {
        Client c(port_);
        QVERIFY(c.WaitConnected());
        c.Send(req::ClassicHeader(2 * RequestFramer::kMaxRequestBytes));
        QTRY_VERIFY(c.closed);
        QCOMPARE(c.got, QByteArray());
    }

    // Whatever state its request is in, a connection that sends on past the
    // limit is cut off with one line, and what it sent after that is neither
    // read nor logged.
    void sendingOnIsCutOffAtTheLimit_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("after a decoded call") << req::Classic(req::ShowDialog("Hallo", "0")) << true;
        QTest::newRow("after a body that failed")
            << req::ClassicHeader(40) + "<?xml version=\"1.0\"?><kein/>          " << false;
    }
    void sendingOnIsCutOffAtTheLimit() {
        QFETCH(QByteArray, request);
        QFETCH(bool, decoded);
        const auto cutLines = [&] {
            return std::count_if(memo_.begin(), memo_.end(), [](const QString& l) {
                return l.contains(" Bytes gesendet, sie wird beendet.");
            });
        };
        m_handler->onMessage = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(cutLines() == 1, 20000);
        }; // the box stays open
        std::atomic<qint64> sent{0};
        std::atomic<bool> done{false};
        std::thread peer([&] {
            const int fd = ConnectFrom(port_);
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            const QByteArray block(64 * 1024, 'x');
            while (sent < 8 * 1024 * 1024) {
                const ssize_t n = ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(fd);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(cutLines() == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        peer.join();
        QVERIFY2(sent < 8 * 1024 * 1024, "the peer could send all it wanted");
        QCOMPARE(cutLines(), 1);
        QCOMPARE(m_handler->events.contains("message Hallo"), decoded);
        qint64 logged = 0;
        for (const QString& l : std::as_const(memo_))
            logged += l.size();
        QVERIFY2(logged < 2 * RequestFramer::kMaxRequestBytes + 100000, qPrintable(QString::number(logged)));
        QTRY_COMPARE(component_->connectionCount(), 0);
    }

    void connectionsDoNotShareRecords() {
        // A second connection that starts while the first is half-way must not disturb it.
        const QByteArray body = req::Body("nop");
        Client first(port_);
        QVERIFY(first.WaitConnected());
        first.Send(req::ClassicHeader(body.size()));
        Settle(100);
        Client second(port_);
        QVERIFY(second.WaitConnected());
        second.Send(req::ClassicHeader(body.size()) + body.left(5));
        Settle(100);
        first.Send(body);
        QTRY_VERIFY(first.closed);
        QCOMPARE(first.got, Reply(RpcCall::makeResponse("boolean", "1")));
        second.Send(body.mid(5));
        QTRY_VERIFY(second.closed);
        QCOMPARE(second.got, Reply(RpcCall::makeResponse("boolean", "1")));
    }

    void errorBox_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("box");
        QTest::newRow("linux address in use") << "Error on bind [98]: Address already in use" << true;
        QTest::newRow("winsock number") << "Error on bind [10048]: x" << true;
        QTest::newRow("inside a longer number") << "Fehler 9100480" << true;
        QTest::newRow("other error") << "Error on accept [24]: Too many open files" << false;
        QTest::newRow("98 without brackets") << "Error 98" << false;
    }
    void errorBox() {
        QFETCH(QString, message);
        QFETCH(bool, box);
        endpoint_->onError(message, nullptr);
        QVERIFY(MemoHas("TCP-Fehler (): " + message + "\n"));
        const QStringList expected =
            box ? QStringList{message + "\n\nDrucküberwachung ist ausgefallen - bitte neu anmelden!"}
                : QStringList{};
        QCOMPARE(m_handler->errorBoxes, expected);
    }

    // ifconfig runs only for the log line that shows its output.
    void ifconfigRunsOnlyForTheLogLine() {
        QTemporaryDir dir;
        const QString marker = dir.filePath("ran");
        const QString script = dir.filePath("ifconfig");
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
        s.close();
        s.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        endpoint_->setIfconfigCommand(script);
        log_.setOptions(LogOptions{false, QString(), 0}); // neither debug nor a log file
        endpoint_->onError("Error on bind [98]: Address already in use", nullptr);
        QCOMPARE(m_handler->errorBoxes.size(), 1);
        QVERIFY(!QFile::exists(marker));
        log_.setOptions(LogOptions{true, QString(), 0});
        endpoint_->onError("Error on accept [24]: Too many open files", nullptr);
        QVERIFY(QFile::exists(marker));
    }

    // Calls that need the user wait while start-up holds them; nop is answered meanwhile.
    void userCallsWaitWhileHeld() {
        endpoint_->setHoldingUserCalls(true);
        Client message(port_);
        QVERIFY(message.WaitConnected());
        message.Send(req::Classic(req::ShowDialog("Hallo", "0")));
        Client nop(port_);
        QVERIFY(nop.WaitConnected());
        nop.Send(req::Classic(req::Body("nop")));
        QTRY_VERIFY(nop.closed);
        Settle();
        QVERIFY(!message.closed);
        QVERIFY(m_handler->events.isEmpty());
        endpoint_->setHoldingUserCalls(false);
        QTRY_VERIFY(message.closed);
        QCOMPARE(m_handler->events, (QStringList{"prepare Hallo", "message Hallo"}));
    }

    void addressInUseFromRealBind() {
        TcpListener second;
        second.setPort(port_);
        RpcEndpoint endpoint(second, log_);
        endpoint.setCallHandler(m_handler);
        endpoint.setIfconfigCommand("/nonexistent/ifconfig");
        QVERIFY(!second.listen());
        QCOMPARE(m_handler->errorBoxes.size(), 1);
        QVERIFY(m_handler->errorBoxes[0].startsWith("Error on bind [98]: "));
        // the first one keeps serving
        Client c(port_);
        QVERIFY(c.WaitConnected());
        c.Send(req::Classic(req::Body("nop")));
        QTRY_VERIFY(c.closed);
        QCOMPARE(c.got, Reply(RpcCall::makeResponse("boolean", "1")));
    }
};

QTEST_GUILESS_MAIN(TestRpcEndpoint)
#include "tst_rpcendpoint.moc"

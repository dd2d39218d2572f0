/*
 * Drives an RpcEndpoint and its TcpListener over real loopback sockets and judges them by three
 * traces: the bytes the peer gets back, the calls a fake desktop handler records, and the log text
 * collected in memo_. A request travels from a test client through the listener to the endpoint,
 * which either answers it alone or calls the handler and sends the result. Every test function and
 * data row starts with a fresh listener, endpoint and handler on a port the system picks. The
 * waiting macros and qWait turn the event loop that the sockets and timers depend on, so a peer
 * that may block for long in a send runs in its own thread. Tests that shorten a time limit do so
 * before their peer connects.
 */
#include "core/credit.h"
#include "core/logger.h"
#include "net/tcplistener.h"
#include "peer.h"
#include "requests.h"
#include "rpc/rpcendpoint.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

// Stands in for the desktop: records what the endpoint asks of it and answers
// boxes as the test says, optionally keeping a box "open" in a nested loop.
Q_DECLARE_METATYPE(CostConfirmation)

class FakeCallHandler : public CallHandler {
public:
    // Entries stand in call order, so a test that compares the whole list also checks the sequence
    // and that nothing else was called.
    QStringList events;
    QStringList errorBoxes;
    // Says yes unless a test replaces it, so a cost is accepted by default.
    std::function<CostConfirmation(const QByteArray&)> confirm = [](const QByteArray&) {
        return CostConfirmation::Yes;
    };
    // Fills in the items in place, as the user would; the default leaves them as they came.
    std::function<void(QList<AskItem>&)> ask = [](QList<AskItem>&) {};
    // Runs inside showMessage, so a wait in here keeps the box open while the event loop goes on
    // serving other connections.
    std::function<void()> onMessage = [] {};
    bool quit = false;

    void prepareForMessage(const QByteArray& text) override {
        events << "prepare " + QString::fromUtf8(text);
    }
    void showMessage(const QByteArray& text) override {
        // Recorded before the hook runs, so the event is visible while the box is still open.
        events << "message " + QString::fromUtf8(text);
        onMessage();
    }
    CostConfirmation confirmCost(const QByteArray& text) override {
        events << "confirm " + QString::fromUtf8(text);
        return confirm(text);
    }
    void askForData(QList<AskItem>& items) override {
        // Recorded first, so a test can poll for this entry to learn that the call has reached the
        // user.
        events << "ask";
        ask(items);
    }
    void showSocketError(const QString& text) override { errorBoxes << text; }
    void quitApplication() override { quit = true; }
};

// The listener, endpoint and handler are raw pointers because init makes them and cleanup deletes
// them around each test; only the logger lives through the whole run.
class TestRpcEndpoint : public QObject {
    Q_OBJECT
    TcpListener* component_ = nullptr;
    FakeCallHandler* m_handler = nullptr;
    RpcEndpoint* endpoint_ = nullptr;
    // One entry for each call of the trace sink. An entry may hold line breaks or several log
    // lines, so its count is not the count of lines.
    QStringList memo_;
    Logger log_;
    quint16 port_ = 0;

    // Compares whole entries, not parts of them: the expected text must include a trailing line
    // break where the logger passes one on.
    bool MemoHas(const QString& line) const { return memo_.contains(line); }
    // A stand-in for ifconfig in dir that runs the given shell lines.
    static QString StandInIfconfig(const QTemporaryDir& dir, const QByteArray& lines) {
        const QString script = dir.filePath("ifconfig");
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("#!/bin/sh\n" + lines);
        // The script must be closed before it is run: this flushes it, and Linux refuses to
        // execute a file that is still open for writing.
        s.close();
        // The shell has to read the script as well as the system execute it, so both rights are
        // needed. The file disappears with dir, which must therefore outlive the runs.
        s.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        return script;
    }
    // Lets the endpoint work until the peer has its answer or the time is up.
    void Settle(int ms = 300) { QTest::qWait(ms); }
    // Whether one of the listener's timers runs (each one wakes the program up).
    bool TimerRuns() const {
        // findChildren searches the whole object tree below the listener, so timers that belong to
        // its child objects count too.
        const QList<QTimer*> timers = component_->findChildren<QTimer*>();
        return std::any_of(timers.begin(), timers.end(), [](const QTimer* t) { return t->isActive(); });
    }

private slots:
    // Runs before each test function and again for each data row. The endpoint is fully configured
    // before listen, so no connection can meet it half set up.
    void init() {
        log_.setOptions(LogOptions{true, QString(), 0});
        memo_.clear();
        // The sink writes into a member of this object, so cleanup takes it away again.
        log_.setTraceSink([this](const QByteArray& t) { memo_ << QString::fromUtf8(t); });
        component_ = new TcpListener;
        // Port 0 lets the system choose a free port, which is known only after listen has
        // succeeded and is read back then.
        component_->setPort(0);
        m_handler = new FakeCallHandler;
        endpoint_ = new RpcEndpoint(*component_, log_);
        endpoint_->setCallHandler(m_handler);
        endpoint_->setAllowedPeerAddress("127.0.0.1");
        // A path that does not exist keeps the machine's real addresses out of the log: error
        // lines then begin with empty brackets, "TCP-Fehler (): ".
        endpoint_->setIfconfigCommand("/nonexistent/ifconfig");
        QVERIFY(component_->listen());
        port_ = component_->serverPort();
    }
    void cleanup() {
        // The endpoint goes first because it was built on the listener and was given the handler.
        // The sink is removed last, so lines logged during the teardown still have a place to go.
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
        // The cuts join up without a gap: 7 bytes, then 9 from offset 7, then the rest from offset
        // 16.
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
            // Without the pause, which also turns the event loop, TCP could join the pieces and
            // the count of "Received: " entries below would no longer match.
            QTest::qWait(40); // each piece arrives on its own
        }
        QTRY_VERIFY(c.closed);
        QCOMPARE(c.got, Reply(RpcCall::makeResponse("boolean", "1")));
        // One entry for each piece: the row with the body in three has a header and three parts,
        // so it expects 4.
        QCOMPARE(memo_.filter("Received: ").size(), pieces.size());
        QCOMPARE(memo_.last(), QString("TCP disconnect"));
        // This is the line unusableRequestsGetNoAnswer expects when a connection ends without a
        // usable request; an answered call must not leave it.
        QVERIFY(!MemoHas("Warning: Received mit a.Socket.GetMessage aber Puffergröße a=0 !!!\n"));
    }

    // A peer that sends its request in thousands of small pieces gets a line
    // for each of the first pieces and one for the rest, not a line a piece:
    // one connection cannot push the older log away.
    void manySmallPiecesAreLoggedBounded() {
        constexpr int kPieces = 20000;
        // Written by the peer thread and polled by the test thread, hence atomic.
        std::atomic<bool> sent{false};
        std::thread peer([&] {
            const int fd = ConnectFrom(port_);
            // Switches off Nagle's algorithm, which would otherwise gather the single bytes into
            // larger segments before sending them.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The blank line that ends a header never comes, so the request stays incomplete and
            // all bytes arrive as parts of one unfinished header.
            const QByteArray header = "POST /RPC2 HTTP/1.0\r\nX-Pad: " + QByteArray(kPieces, 'a');
            for (char c : header) {
                ::send(fd, &c, 1, MSG_NOSIGNAL);
                // Spreads the bytes out so that they tend to be read separately; 20000 pauses of
                // 50 microseconds make the sending last at least one second.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            sent = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::close(fd);
        });
        QTRY_VERIFY_WITH_TIMEOUT(sent, 20000);
        QTRY_VERIFY(MemoHas("TCP disconnect"));
        peer.join();
        // Lines logged together may reach the memo as one entry: counted in the whole text.
        const QString memo = memo_.join(QLatin1Char('\n'));
        // Captures what stands between the double braces. The class excludes a closing brace, so a
        // match cannot run on into the next piece.
        const QRegularExpression piece("Received: \\n\\{\\{([^}]*)\\}\\}");
        int pieces = 0;
        qsizetype logged = 0;
        for (auto it = piece.globalMatch(memo); it.hasNext(); ++pieces)
            logged += it.next().captured(1).toUtf8().size();
        // The number of pieces logged singly is fixed at 64, however many arrive.
        QCOMPARE(pieces, 64);
        const QStringList rest = memo_.filter(" Teilen, nicht einzeln protokolliert.");
        QCOMPARE(rest.size(), 1);
        // Every byte is counted, logged or not.
        const QRegularExpression count("kamen danach noch (\\d+) Bytes");
        // The summary line gives the bytes that were not shown. The request has 28 + 20000 = 20028
        // bytes; if the first 64 pieces held one byte each, this number would be 19964. The sum
        // holds for larger pieces too.
        const qsizetype unlogged = count.match(rest.first()).captured(1).toLongLong();
        QCOMPARE(logged + unlogged, qsizetype(QByteArray("POST /RPC2 HTTP/1.0\r\nX-Pad: ").size() + kPieces));
    }

    // An answer the peer stops taking is not delivered: once the peer has
    // taken nothing of it for the stall limit, the connection is closed and
    // the log says that the answer did not reach the peer.
    void answerThePeerStopsTakingIsReported() {
        Timings timings;
        timings.answerStallMs = 400;
        component_->setTimings(timings);
        // The user fills the fields with far more than the buffers hold.
        m_handler->ask = [](QList<AskItem>& items) {
            // With the 60 fields requested below this makes 540000 bytes of values before any
            // encoding, against a receive buffer asked to be 4096.
            for (AskItem& item : items)
                item.value = QByteArray(9000, 'x');
        };
        QList<req::Item> fields;
        for (int i = 0; i < 60; ++i)
            fields << req::Item{"Feld", "feld" + QByteArray::number(i), ""};
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096; // set before the connection is made, so that the window stays small
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port_);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A blocking connect is possible in the test thread because the kernel completes the
        // handshake for a listening socket before the program accepts it.
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
        const QByteArray request = req::Classic(req::AskDatas(fields));
        QCOMPARE(::send(fd, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
        // The peer reads a little and then nothing more.
        QTRY_VERIFY(m_handler->events.contains("ask"));
        // Gives the endpoint time to send until the buffers are full.
        QTest::qWait(100);
        char buffer[2048];
        // MSG_DONTWAIT keeps the test thread from blocking, since the endpoint needs its event
        // loop. Getting something shows that the answer had begun, so what follows is a stall in
        // the middle of it.
        QVERIFY(::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            MemoHas("Die Antwort an 127.0.0.1 konnte nicht zugestellt werden: der Rechner hat "
                    "sie nicht vollständig angenommen."),
            5000);
        QTRY_COMPARE(component_->connectionCount(), 0);
        ::close(fd);
    }

    void unusableRequestsGetNoAnswer_data() {
        QTest::addColumn<QByteArray>("request");
        const QByteArray body = req::Body("nop");
        QTest::newRow("wrong content type") << req::ClassicHeader(body.size(), "text/html") + body;
        // The header promises one byte more than is sent, so the endpoint goes on waiting for a
        // request that never becomes complete.
        QTest::newRow("length one too long") << req::ClassicHeader(body.size() + 1) + body;
        QTest::newRow("unknown method") << req::Classic(req::Body("print"));
        QTest::newRow("not http") << QByteArray("hallo\n\n");
    }
    void unusableRequestsGetNoAnswer() {
        QFETCH(QByteArray, request);
        Client c(port_);
        QVERIFY(c.WaitConnected());
        c.Send(request);
        // That nothing happens cannot be polled for, so a fixed time has to pass before the
        // checks.
        Settle();
        QVERIFY(!c.closed); // the connection stays until the peer closes it
        QCOMPARE(c.got, QByteArray());
        c.socket.disconnectFromHost();
        QTRY_VERIFY(MemoHas("TCP disconnect"));
        // Looked for only after the peer has closed, once the end of the connection is in the log.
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
        // The configured text differs from the peer's address but means the same one, so a plain
        // comparison of strings would wrongly refuse it.
        QTest::newRow("leading zero, same address") << "127.0.0.01"
                                                    << "127.0.0.1" << true;
        // An empty setting admits nobody; only the star opens the endpoint to other hosts.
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
        // Replaces the address set in init while the listener is already running, so the setting
        // must count for connections made afterwards.
        endpoint_->setAllowedPeerAddress(allowed);
        Client c(port_, from);
        QVERIFY(c.WaitConnected());
        // This call leaves a mark in the handler, so a refused peer can be shown to have had no
        // effect and not just no answer.
        c.Send(req::Classic(req::Body("quitApplication")));
        QTRY_VERIFY(c.closed);
        // The address is logged for refused peers as well, before the outcome matters.
        QVERIFY(MemoHas("Accept, Adresse: " + from));
        if (accepted) {
            QCOMPARE(c.got, Reply(RpcCall::makeResponse("boolean", "1")));
            QVERIFY(m_handler->quit);
        } else {
            QCOMPARE(c.got, QByteArray());
            QVERIFY(!m_handler->quit);
            // The line quotes the setting as it was configured, so for two servers it shows the
            // whole list.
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
        // Only the header is sent. The announced length, twice the maximum, has to end the
        // connection without a byte of the body arriving.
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
        // Runs only in the row whose call is decoded. The wait turns a nested event loop, so the
        // cut has to happen while the handler is still inside showMessage.
        m_handler->onMessage = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(cutLines() == 1, 20000);
        }; // the box stays open
        std::atomic<qint64> sent{0};
        std::atomic<bool> done{false};
        // The sends block once the buffers are full, so they need their own thread while the test
        // thread keeps the listener reading.
        std::thread peer([&] {
            const int fd = ConnectFrom(port_);
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            const QByteArray block(64 * 1024, 'x');
            // Ends the thread even if nobody cuts the connection; reaching 8 MiB is then what
            // fails the test below.
            while (sent < 8 * 1024 * 1024) {
                const ssize_t n = ::send(fd, block.constData(), size_t(block.size()), MSG_NOSIGNAL);
                // With MSG_NOSIGNAL a send on a closed connection returns an error here instead of
                // ending the process with SIGPIPE.
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(fd);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(cutLines() == 1, 20000);
        // Waits with the event loop running, so that join afterwards has nothing left to block on.
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        peer.join();
        QVERIFY2(sent < 8 * 1024 * 1024, "the peer could send all it wanted");
        QCOMPARE(cutLines(), 1);
        // Being cut off later does not undo a call already decoded: its box was shown, while the
        // failed body never reached the handler.
        QCOMPARE(m_handler->events.contains("message Hallo"), decoded);
        qint64 logged = 0;
        for (const QString& l : std::as_const(memo_))
            logged += l.size();
        // Bounds the text of the whole log, not of one entry: twice the request limit plus 100000
        // characters for the other lines, far less than the peer tried to send.
        QVERIFY2(logged < 2 * RequestFramer::kMaxRequestBytes + 100000, qPrintable(QString::number(logged)));
        QTRY_COMPARE(component_->connectionCount(), 0);
    }

    void connectionsDoNotShareRecords() {
        // A second connection that starts while the first is half-way must not disturb it.
        const QByteArray body = req::Body("nop");
        Client first(port_);
        QVERIFY(first.WaitConnected());
        first.Send(req::ClassicHeader(body.size()));
        // Lets the first header be read before the second connection starts, so that both requests
        // are really open at the same time.
        Settle(100);
        Client second(port_);
        QVERIFY(second.WaitConnected());
        second.Send(req::ClassicHeader(body.size()) + body.left(5));
        Settle(100);
        first.Send(body);
        QTRY_VERIFY(first.closed);
        QCOMPARE(first.got, Reply(RpcCall::makeResponse("boolean", "1")));
        // The second request must still know its header and first 5 bytes after the first
        // connection has been answered and closed.
        second.Send(body.mid(5));
        QTRY_VERIFY(second.closed);
        QCOMPARE(second.got, Reply(RpcCall::makeResponse("boolean", "1")));
    }

    void errorBox_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("box");
        QTest::newRow("linux address in use") << "Error on bind [98]: Address already in use" << true;
        QTest::newRow("winsock number") << "Error on bind [10048]: x" << true;
        // The number 10048 is found anywhere in the text, here as the middle of 9-10048-0, so this
        // row expects a box.
        QTest::newRow("inside a longer number") << "Fehler 9100480" << true;
        QTest::newRow("other error") << "Error on accept [24]: Too many open files" << false;
        // Unlike 10048, the number 98 counts only in square brackets.
        QTest::newRow("98 without brackets") << "Error 98" << false;
    }
    void errorBox() {
        QFETCH(QString, message);
        QFETCH(bool, box);
        // Called directly, without a socket, so the rows need no real network failure.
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
        endpoint_->setIfconfigCommand(StandInIfconfig(dir, "touch '" + marker.toUtf8() + "'\n"));
        log_.setOptions(LogOptions{false, QString(), 0}); // neither debug nor a log file
        // This error still has to bring up its box: not logging the line saves the ifconfig run,
        // not the warning to the user.
        endpoint_->onError("Error on bind [98]: Address already in use", nullptr);
        QCOMPARE(m_handler->errorBoxes.size(), 1);
        QVERIFY(!QFile::exists(marker));
        log_.setOptions(LogOptions{true, QString(), 0});
        // An error that shows no box, so the run can only come from the log line.
        endpoint_->onError("Error on accept [24]: Too many open files", nullptr);
        // Checked without waiting, so onError must have run the command before it returns.
        QVERIFY(QFile::exists(marker));
    }

    // A burst of reset connections gives a line each but starts ifconfig once:
    // the addresses are reused for a minute.
    void resetConnectionsRunIfconfigOnce() {
        QTemporaryDir dir;
        const QString runs = dir.filePath("runs");
        endpoint_->setIfconfigCommand(StandInIfconfig(
            dir, "echo >> '" + runs.toUtf8() +
                     "'\necho '          inet Adresse:10.1.2.3  Bcast:10.1.2.255  Maske:255.255.255.0'\n"));
        // Each peer sends its call and resets the connection at once: the
        // answer meets the reset.
        const QByteArray nop = req::Classic(req::Body("nop"));
        for (int i = 0; i < 100; ++i) {
            const int fd = ConnectFrom(port_);
            QVERIFY(fd >= 0);
            ::send(fd, nop.constData(), size_t(nop.size()), MSG_NOSIGNAL);
            // Lingering switched on with a time of 0 makes close send a reset instead of the
            // normal end of a connection.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
        }
        // The address is followed by a line break inside the brackets. Finding it in each line
        // shows that the reused addresses are the ones the single run delivered.
        const auto errorLines = [this] {
            return std::count_if(memo_.cbegin(), memo_.cend(),
                                 [](const QString& l) { return l.startsWith("TCP-Fehler (10.1.2.3\n): "); });
        };
        // At least 100, not exactly: the test does not depend on a reset connection giving a
        // single error line.
        QTRY_VERIFY_WITH_TIMEOUT(errorLines() >= 100, 10000);
        QFile counted(runs);
        QVERIFY(counted.open(QIODevice::ReadOnly));
        QCOMPARE(counted.readAll().count('\n'), 1);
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
        // Leaves the held call time to slip through before its absence is checked.
        Settle();
        QVERIFY(!message.closed);
        // Not even prepareForMessage may be called while user calls are held.
        QVERIFY(m_handler->events.isEmpty());
        // The peer sends nothing more, so releasing the hold must itself set the waiting call
        // going.
        endpoint_->setHoldingUserCalls(false);
        QTRY_VERIFY(message.closed);
        QCOMPARE(m_handler->events, (QStringList{"prepare Hallo", "message Hallo"}));
    }

    // The endpoint reads a message into the credit, hands the rewritten text
    // to the box and deducts the cost only for a confirmation it answered.
    void creditFollowsTheCall_data() {
        // The flag sent with the dialog decides the box: "1" asks for a confirmation of the cost,
        // "0" just shows the message.
        QTest::addColumn<QByteArray>("flag");
        QTest::addColumn<CostConfirmation>("answer");
        QTest::addColumn<QString>("box");
        QTest::addColumn<qint32>("credit");
        // Credit is counted in hundredths: the text sets it to 10,00, that is 1000, and the
        // confirmed cost of 2,50 takes off 250, leaving 750.
        QTest::newRow("confirmed") << QByteArray("1") << CostConfirmation::Yes << "confirm" << 750;
        QTest::newRow("cancelled") << QByteArray("1") << CostConfirmation::Cancel << "confirm" << 1000;
        // The text names a cost here too, but no confirmation is asked for, so the credit stays at
        // the 1000 read from the text.
        QTest::newRow("message") << QByteArray("0") << CostConfirmation::Yes << "message" << 1000;
    }
    void creditFollowsTheCall() {
        QFETCH(QByteArray, flag);
        QFETCH(CostConfirmation, answer);
        QFETCH(QString, box);
        QFETCH(qint32, credit);
        Credit account(200, "Euro");
        endpoint_->setCredit(&account);
        m_handler->confirm = [answer](const QByteArray&) { return answer; };
        const QByteArray text =
            "Damit verfügen Sie über 10,00 Guthabeneinheiten. Der Auftrag hat 3 Seiten und "
            "wird 2,50 Guthabeneinheiten kosten.";
        Client c(port_);
        QVERIFY(c.WaitConnected());
        c.Send(req::Classic(req::ShowDialog(text, flag)));
        QTRY_VERIFY(c.closed);
        // prepareForMessage gets the text as it was sent; only the box gets the version in which
        // the credit's own unit replaces "Guthabeneinheiten".
        QCOMPARE(m_handler->events, (QStringList{"prepare " + QString::fromUtf8(text),
                                                 box + " Damit verfügen Sie über 10,00 Euro. Der Auftrag hat "
                                                       "3 Seiten und wird 2,50 Euro kosten."}));
        QCOMPARE(account.amount(), std::optional(credit));
        // The endpoint was given the address of a local variable, so it must let go of it before
        // the variable goes out of scope.
        endpoint_->setCredit(nullptr);
    }

    // A connection whose request is not complete within the limit after its
    // accept is closed with a line; a complete one may wait longer for its answer.
    void requestsMustBeCompleteWithinTheLimit_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("answered");
        const QByteArray body = req::Body("nop");
        QTest::newRow("nothing sent") << QByteArray() << false;
        QTest::newRow("half a header") << req::ClassicHeader(body.size()).left(30) << false;
        QTest::newRow("header without its body") << req::ClassicHeader(body.size()) << false;
        QTest::newRow("body that failed to decode")
            << req::ClassicHeader(40) + "<?xml version=\"1.0\"?><kein/>          " << false;
        QTest::newRow("complete, the box open past the limit")
            << req::Classic(req::ShowDialog("Hallo", "0")) << true;
    }
    void requestsMustBeCompleteWithinTheLimit() {
        QFETCH(QByteArray, request);
        QFETCH(bool, answered);
        const int limitMs = 300;
        Timings timings;
        timings.requestLimitMs = limitMs;
        component_->setTimings(timings);
        // Keeps the box open for 900 ms against a limit of 300 ms, so the complete request is well
        // past the limit when its answer is sent.
        m_handler->onMessage = [&] { QTest::qWait(3 * limitMs); }; // the user takes a while
        const QString line = "Anfrage von 127.0.0.1 nach 0.3 s nicht vollständig: Verbindung geschlossen.";
        QElapsedTimer clock;
        // Started before the connection is made, so the measured time includes the whole wait
        // since the accept and cannot come out shorter than it.
        clock.start();
        qint64 closedAfter = -1;
        Client c(port_);
        // Takes the time in the signal itself; the polling below would notice the end of the
        // connection only later.
        QObject::connect(&c.socket, &QTcpSocket::disconnected, [&] { closedAfter = clock.elapsed(); });
        QVERIFY(c.WaitConnected());
        if (!request.isEmpty())
            c.Send(request);
        QTRY_VERIFY_WITH_TIMEOUT(c.closed, 5000);
        QVERIFY2(closedAfter >= limitMs, qPrintable(QString::number(closedAfter)));
        QCOMPARE(c.got, answered ? Reply(RpcCall::makeResponse("base64", "OK")) : QByteArray());
        QCOMPARE(m_handler->events.contains("message Hallo"), answered);
        QCOMPARE(memo_.count(line), answered ? 0 : 1);
        // The entry right after the limit's line must be the disconnect, with nothing logged
        // between them.
        if (!answered) // the line, then the end of the connection
            QCOMPARE(memo_.mid(memo_.indexOf(line) + 1, 1), QStringList{"TCP disconnect"});
        QTRY_COMPARE(component_->connectionCount(), 0);
        QVERIFY(!TimerRuns());
    }

    // Unfinished connections run out one after the other, in the order they
    // came, each no earlier than the limit after its accept; calls that come
    // meanwhile are served, a box open past the limit included.
    void unfinishedRequestsExpireInOrder() {
        const int limitMs = 300;
        Timings timings;
        timings.requestLimitMs = limitMs;
        component_->setTimings(timings);
        // At 600 ms the box outlasts the limit of 300 ms, so connections left unfinished before it
        // run out while it is open.
        m_handler->onMessage = [&] { QTest::qWait(2 * limitMs); };
        const int count = 8;
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<Client>> stalled;
        QList<qint64> connectedAt, closedAt;
        QList<int> closingOrder;
        const QByteArray header = req::ClassicHeader(req::Body("nop").size());
        for (int i = 0; i < count; ++i) {
            // Taken before the connect, so time lost in connecting lengthens the measured span and
            // cannot make a correct expiry look early.
            connectedAt << clock.elapsed();
            closedAt << -1;
            stalled.push_back(std::make_unique<Client>(port_));
            // The index is captured by value because the loop variable moves on before the signal
            // comes; the lists are shared by reference.
            QObject::connect(&stalled.back()->socket, &QTcpSocket::disconnected, [&, i] {
                closedAt[i] = clock.elapsed();
                closingOrder << i;
            });
            QVERIFY(stalled.back()->WaitConnected());
            // Sends 10 to 17 bytes, a different start of the header each time and never a whole
            // one.
            stalled.back()->Send(header.left(10 + i));
            // Opens the box once, at index 4, so that some connections are already waiting and
            // others are still to come.
            if (i == count / 2) {
                Client message(port_);
                QVERIFY(message.WaitConnected());
                message.Send(req::Classic(req::ShowDialog("Hallo", "0")));
                QTRY_VERIFY_WITH_TIMEOUT(message.closed, 5000);
                QCOMPARE(message.got, Reply(RpcCall::makeResponse("base64", "OK")));
            }
            Client nop(port_);
            QVERIFY(nop.WaitConnected());
            nop.Send(req::Classic(req::Body("nop")));
            QTRY_VERIFY_WITH_TIMEOUT(nop.closed, 5000);
            QCOMPARE(nop.got, Reply(RpcCall::makeResponse("boolean", "1")));
            // Spaces the accepts out, so that the order in which the connections expire is well
            // defined.
            QTest::qWait(40);
        }
        QTRY_COMPARE_WITH_TIMEOUT(closingOrder.size(), count, 5000);
        QList<int> inOrder(count);
        std::iota(inOrder.begin(), inOrder.end(), 0);
        QCOMPARE(closingOrder, inOrder);
        for (int i = 0; i < count; ++i) {
            // A connection that was never closed would still hold -1 and fail here as well.
            QVERIFY2(closedAt[i] - connectedAt[i] >= limitMs,
                     qPrintable(QString::number(closedAt[i] - connectedAt[i])));
            QCOMPARE(stalled[i]->got, QByteArray());
        }
        // All peers share one address and limit, so their lines are identical and are counted
        // instead of told apart.
        QCOMPARE(memo_.count("Anfrage von 127.0.0.1 nach 0.3 s nicht vollständig: Verbindung geschlossen."),
                 count);
        QTRY_COMPARE(component_->connectionCount(), 0);
        QVERIFY(!TimerRuns());
    }

    // The deadline runs only while a connection waits for its request, so
    // that an idle program makes no wakeups.
    void deadlineRunsOnlyWhileARequestIsAwaited() {
        const QByteArray body = req::Body("nop");
        Client c(port_);
        QVERIFY(c.WaitConnected());
        c.Send(req::ClassicHeader(body.size()));
        // Waits until the header has been read, so the timer is checked with a request that is
        // half there.
        QTRY_COMPARE(memo_.filter("Received: ").size(), 1);
        QVERIFY(TimerRuns());
        c.Send(body);
        QTRY_VERIFY(c.closed);
        QCOMPARE(c.got, Reply(RpcCall::makeResponse("boolean", "1")));
        QTRY_COMPARE(component_->connectionCount(), 0);
        QVERIFY(!TimerRuns()); // long before the limit's end
    }

    void addressInUseFromRealBind() {
        TcpListener second;
        second.setPort(port_);
        // Shares the handler and logger with the first endpoint, and is declared after its
        // listener so that it is destroyed before it.
        RpcEndpoint endpoint(second, log_);
        endpoint.setCallHandler(m_handler);
        endpoint.setIfconfigCommand("/nonexistent/ifconfig");
        QVERIFY(!second.listen());
        // Checked directly after listen, so the error must have reached the handler before listen
        // returned.
        QCOMPARE(m_handler->errorBoxes.size(), 1);
        // 98 is the Linux number for an address already in use, the same form errorBox feeds in by
        // hand.
        QVERIFY(m_handler->errorBoxes[0].startsWith("Error on bind [98]: "));
        // the first one keeps serving
        Client c(port_);
        QVERIFY(c.WaitConnected());
        c.Send(req::Classic(req::Body("nop")));
        QTRY_VERIFY(c.closed);
        QCOMPARE(c.got, Reply(RpcCall::makeResponse("boolean", "1")));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRpcEndpoint)
#include "tst_rpcendpoint.moc"

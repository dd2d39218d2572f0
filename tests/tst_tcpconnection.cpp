#include "net/tcpconnection.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A connected TCP pair over loopback: the connection's descriptor (non-blocking,
// as the listener accepts it) and the peer's (blocking, with a time limit).
// buffers, when given, is the size of the connection's send buffer and of the
// peer's receive buffer, set before the connection is made.
bool tcpPair(int& server, int& peer, int buffers = 0) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::listen(listener, 1) == 0 &&
                    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (buffers > 0) {
        ::setsockopt(listener, SOL_SOCKET, SO_SNDBUF, &buffers, sizeof buffers);
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &buffers, sizeof buffers);
    }
    server = ok && ::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
                 ? ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)
                 : -1;
    ::close(listener);
    const timeval limit{5, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return server >= 0;
}

// What the peer reads until the end of the stream, and how the stream ended:
// 0 for an orderly end, else the error (ECONNRESET when the other side reset it).
QByteArray readToEnd(int fd, int& end) {
    QByteArray received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        end = n == 0 ? 0 : errno;
        return received;
    }
}
// A transport that is not plain, so that the connection takes the path a TLS
// connection takes (bytes through takeInput, the answer through encode and the
// outbox), with the bytes left as they are.
class ThroughTransport final : public Transport {
public:
    Input takeInput(QByteArrayView raw, QByteArray& plain, QByteArray&, QString&) override {
        plain.append(raw);
        return Input::Taken;
    }
    bool isPlain() const override { return false; }
    bool encode(QByteArrayView text, QByteArray& out, QString&) override {
        out.append(text);
        return true;
    }
    void endOutput(QByteArray&) override {}
};
} // namespace

// A connection over one end of a socket pair or a loopback TCP pair; the test holds the other end.
class TestTcpConnection : public QObject {
    Q_OBJECT

private slots:
    // write() tells whether the whole text was handed to the system: the
    // caller deducts a confirmed cost only then.
    void writeReportsWhetherTheTextWasHandedOver_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<QString>("error");
        QTest::newRow("peer reading") << "open" << true << QString();
        QTest::newRow("peer gone") << "closed" << false << "Send error [32]: Broken pipe";
        QTest::newRow("aborted before") << "aborted" << false << "Can't send when not connected";
    }
    void writeReportsWhetherTheTextWasHandedOver() {
        QFETCH(QString, peer);
        QFETCH(bool, handedOver);
        QFETCH(QString, error);
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        TcpConnection connection(fds[0], QStringLiteral("127.0.0.1"));
        QSignalSpy errors(&connection, &TcpConnection::errorOccurred);
        if (peer == QLatin1String("closed"))
            ::close(fds[1]);
        if (peer == QLatin1String("aborted"))
            connection.abort();
        const QByteArray answer(100 * 1024, 'a'); // more than the socket takes at once
        QCOMPARE(connection.write(answer), handedOver);
        QCOMPARE(errors.isEmpty() ? QString() : errors.first().first().toString(), error);
        if (peer == QLatin1String("open")) {
            QByteArray received;
            char buffer[65536];
            QElapsedTimer clock;
            clock.start();
            while (received.size() < answer.size() && !clock.hasExpired(5000)) {
                QCoreApplication::processEvents(); // the rest goes out once the socket is writable
                const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
                if (n > 0)
                    received.append(buffer, n);
            }
            QCOMPARE(received, answer);
        }
        if (peer != QLatin1String("closed"))
            ::close(fds[1]);
    }

    // An answered connection is closed at once only when its peer has ended
    // its side already; otherwise it half-closes and drains until the peer
    // ends, so that bytes the peer sends after its request (an old client's
    // CRLF) never turn the close into a reset under the answer.
    // The same life for plain connections and those through a transport (TLS).
    void answerEndsTheConnection_data() {
        QTest::addColumn<bool>("throughTransport");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("answerInHandler");
        QTest::addColumn<bool>("closedAtOnce");
        for (const bool through : {false, true}) {
            const char* kind = through ? "transport" : "plain";
            QTest::addRow("%s: still reading, answered in the read's handler", kind)
                << through << "reading" << true << false;
            QTest::addRow("%s: still reading, answered later", kind)
                << through << "reading" << false << false;
            QTest::addRow("%s: CRLF after the request", kind) << through << "crlf" << false << false;
            QTest::addRow("%s: CRLF before the answer is read", kind)
                << through << "crlf later" << false << false;
            QTest::addRow("%s: ended its side with the request", kind) << through << "ended" << true << true;
            QTest::addRow("%s: ended its side, answered later", kind) << through << "ended" << false << true;
        }
    }
    void answerEndsTheConnection() {
        QFETCH(bool, throughTransport);
        QFETCH(QString, peer);
        QFETCH(bool, answerInHandler);
        QFETCH(bool, closedAtOnce);
        int server = -1;
        int client = -1;
        QVERIFY(tcpPair(server, client));
        TcpConnection connection(server, QStringLiteral("127.0.0.1"));
        if (throughTransport)
            connection.setTransport(std::make_unique<ThroughTransport>());
        QSignalSpy closed(&connection, &TcpConnection::closed);
        QSignalSpy disconnected(&connection, &TcpConnection::disconnected);
        const QByteArray answer = "HTTP/1.1 200 OK\r\n\r\n<answer/>";
        QByteArray request;
        connect(&connection, &TcpConnection::dataReceived, this, [&] {
            QByteArray text;
            connection.readAll(text);
            request += text;
            if (!request.startsWith("request"))
                return;
            connection.setRequestComplete(); // as the endpoint marks a complete request
            if (answerInHandler)
                connection.writeAndDisconnect(answer);
        });
        QCOMPARE(::send(client, "request", 7, 0), 7);
        if (peer == QLatin1String("ended"))
            ::shutdown(client, SHUT_WR);
        if (peer == QLatin1String("crlf"))
            QCOMPARE(::send(client, "\r\n", 2, 0), 2);
        QTest::qSleep(20); // loopback delivers at once; nothing but these calls reads
        connection.readAvailable();
        // A read that takes less than it asked for stops there: the next one finds the end.
        if (peer == QLatin1String("ended"))
            connection.readAvailable();
        QVERIFY(request.startsWith("request"));
        // The end of the peer's stream after the request is no end of the connection.
        QVERIFY(connection.isConnected() || answerInHandler);
        if (peer == QLatin1String("crlf later")) {
            QCOMPARE(::send(client, "\r\n", 2, 0), 2);
            QTest::qSleep(20); // arrived, not yet read
        }
        if (!answerInHandler)
            QVERIFY(connection.writeAndDisconnect(answer));
        QVERIFY(!connection.isConnected());
        QCOMPARE(disconnected.size(), 1);
        QCOMPARE(closed.size(), closedAtOnce ? 1 : 0);
        int end = -1;
        QCOMPARE(readToEnd(client, end), answer);
        QCOMPARE(end, 0); // an orderly end, no reset
        ::close(client);
        QTRY_COMPARE(closed.size(), 1); // when it lingers: drained up to the peer's close
        QCOMPARE(disconnected.size(), 1);
    }

    // The linger limit counts from the last byte the peer took: a slow reader
    // gets the whole answer; one that takes nothing of it for the stall limit
    // is reported as not reached; once it has everything, the short limit waits
    // for its end.
    void lingerCountsFromTheLastByteTaken() {
        int server = -1;
        int client = -1;
        QVERIFY(tcpPair(server, client, 4096));
        TcpConnection connection(server, QStringLiteral("127.0.0.1"));
        const QByteArray answer(512 * 1024, 'x'); // far more than the buffers hold
        QVERIFY(connection.writeAndDisconnect(answer));
        using Verdict = TcpConnection::LingerVerdict;
        constexpr qint64 kLinger = 150;
        constexpr qint64 kStall = 400;
        // A reader that takes a little every 100 ms for longer than both limits.
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1200) {
            char buffer[8192];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                received.append(buffer, n);
            QTest::qWait(100);
            QCOMPARE(connection.judgeLinger(kLinger, kStall), Verdict::Keep);
        }
        QVERIFY(received.size() < answer.size());
        // The reader stops: after the stall limit the answer is reported as not reached.
        QElapsedTimer stalled;
        stalled.start();
        Verdict verdict = Verdict::Keep;
        while (verdict == Verdict::Keep && !stalled.hasExpired(3000)) {
            QTest::qWait(50);
            verdict = connection.judgeLinger(kLinger, kStall);
        }
        QCOMPARE(verdict, Verdict::Undelivered);
        QVERIFY(stalled.elapsed() >= kStall - 60);
        // It reads on after all and takes everything: the short limit then waits for its end.
        char buffer[65536];
        QElapsedTimer reading;
        reading.start();
        while (received.size() < answer.size() && !reading.hasExpired(5000)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                received.append(buffer, n);
            QCoreApplication::processEvents(); // the outbox follows as the socket takes it
        }
        QCOMPARE(received.size(), answer.size());
        QElapsedTimer taken;
        taken.start();
        verdict = Verdict::Keep;
        while (verdict == Verdict::Keep && !taken.hasExpired(3000)) {
            QTest::qWait(30);
            verdict = connection.judgeLinger(kLinger, kStall);
        }
        QCOMPARE(verdict, Verdict::Close);
        QVERIFY(taken.elapsed() < kStall);
        ::close(client);
    }

    // The wait for the request ends once: with the complete request or with
    // the end of the connection, whichever comes first (the listener counts
    // the connections that still wait).
    void requestWaitEndsOnce_data() {
        QTest::addColumn<QString>("first");
        QTest::newRow("request complete") << "complete";
        QTest::newRow("aborted") << "aborted";
        QTest::newRow("peer closed") << "peer closed";
        QTest::newRow("answered") << "answered";
    }
    void requestWaitEndsOnce() {
        QFETCH(QString, first);
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        TcpConnection connection(fds[0], QStringLiteral("127.0.0.1"));
        QSignalSpy ended(&connection, &TcpConnection::requestWaitEnded);
        QVERIFY(connection.isAwaitingRequest());
        if (first == QLatin1String("complete")) {
            connection.setRequestComplete();
        } else if (first == QLatin1String("aborted")) {
            connection.abort();
        } else if (first == QLatin1String("peer closed")) {
            ::close(fds[1]);
            fds[1] = -1;
            connection.readAvailable();
        } else {
            connection.disconnectFromHost();
        }
        QVERIFY(!connection.isAwaitingRequest());
        QCOMPARE(ended.size(), 1);
        connection.setRequestComplete();
        connection.disconnectFromHost();
        connection.abort();
        QCOMPARE(ended.size(), 1);
        if (fds[1] >= 0)
            ::close(fds[1]);
    }
};

QTEST_GUILESS_MAIN(TestTcpConnection)
#include "tst_tcpconnection.moc"

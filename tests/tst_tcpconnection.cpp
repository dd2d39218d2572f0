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
bool tcpPair(int& server, int& peer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::listen(listener, 1) == 0 &&
                    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

    // An answered connection ends with the answer when its peer has sent
    // nothing more: nothing waits for the peer's close. When the peer sent
    // more after the last read, the connection lingers to drain it, since a
    // close with unread data would reset the connection under the answer.
    void answerEndsTheConnection_data() {
        QTest::addColumn<QString>("answered");
        QTest::addColumn<bool>("closedAtOnce");
        QTest::newRow("in the read's handler") << "in handler" << true;
        QTest::newRow("later, nothing more sent") << "later" << true;
        QTest::newRow("later, the peer sent more") << "after more" << false;
    }
    void answerEndsTheConnection() {
        QFETCH(QString, answered);
        QFETCH(bool, closedAtOnce);
        int server = -1;
        int peer = -1;
        QVERIFY(tcpPair(server, peer));
        TcpConnection connection(server, QStringLiteral("127.0.0.1"));
        QSignalSpy closed(&connection, &TcpConnection::closed);
        const QByteArray answer = "HTTP/1.1 200 OK\r\n\r\n<answer/>";
        if (answered == QLatin1String("in handler"))
            connect(&connection, &TcpConnection::dataReceived, this, [&] {
                QByteArray request;
                connection.readAll(request);
                connection.writeAndDisconnect(answer);
                QCOMPARE(closed.size(), 0); // reported once the handler has returned
            });
        // Loopback delivers at once; the loop does not run until the answer,
        // so nothing but these calls reads.
        QCOMPARE(::send(peer, "request", 7, 0), 7);
        QTest::qSleep(20);
        connection.readAvailable();
        if (answered == QLatin1String("after more")) {
            QCOMPARE(::send(peer, "more", 4, 0), 4);
            QTest::qSleep(20); // arrived, not yet read
        }
        if (answered != QLatin1String("in handler"))
            QVERIFY(connection.writeAndDisconnect(answer));
        QVERIFY(!connection.isConnected());
        QCOMPARE(closed.size(), closedAtOnce ? 1 : 0);
        int end = -1;
        QCOMPARE(readToEnd(peer, end), answer);
        QCOMPARE(end, 0); // an orderly end, no reset
        ::close(peer);
        QTRY_COMPARE(closed.size(), 1); // when it lingers: drained up to the peer's close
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

#include "net/tcpconnection.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

// A connection over one end of a socket pair; the test holds the other end.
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

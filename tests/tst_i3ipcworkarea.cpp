#include "platform/i3ipcworkarea.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

// A window manager's IPC socket that answers GET_WORKSPACES as i3 and sway
// do, with the answer in as many pieces as asked; a broken one claims an
// answer longer than any workspace list.
class FakeWindowManager : public QObject {
    Q_OBJECT
public:
    QByteArray workspaces;
    quint32 claimedLength = 0; // 0: the answer's real length
    int pieces = 1;
    QByteArray request;

    explicit FakeWindowManager(const QString& path) {
        QLocalServer::removeServer(path);
        QVERIFY(m_server.listen(path));
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            QLocalSocket* peer = m_server.nextPendingConnection();
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                request += peer->readAll();
                if (request.size() < 14)
                    return;
                const quint32 header[2] = {claimedLength ? claimedLength : quint32(workspaces.size()), 1};
                QByteArray answer("i3-ipc");
                answer.append(reinterpret_cast<const char*>(header), sizeof(header));
                answer += workspaces;
                const qsizetype step = (answer.size() + pieces - 1) / pieces;
                for (qsizetype at = 0; at < answer.size(); at += step) {
                    peer->write(answer.mid(at, step));
                    peer->flush();
                    QTest::qWait(20);
                }
            });
        });
    }

private:
    QLocalServer m_server;
};

class TestI3IpcWorkArea : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void answerGivesTheBarsFreeArea_data() {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<quint32>("claimedLength");
        QTest::addColumn<QRect>("area");
        QTest::newRow("one piece") << 1 << 0u << QRect(0, 30, 1280, 994);
        QTest::newRow("header and list apart") << 5 << 0u << QRect(0, 30, 1280, 994);
        QTest::newRow("answer longer than any list") << 1 << 64u * 1024 * 1024 << QRect();
    }
    void answerGivesTheBarsFreeArea() {
        QFETCH(int, pieces);
        QFETCH(quint32, claimedLength);
        QFETCH(QRect, area);
        const QString path = m_dir.filePath(QStringLiteral("ipc.sock"));
        FakeWindowManager wm(path);
        // Two outputs; the hidden workspace's area is left out.
        wm.workspaces = R"([{"name":"1","visible":true,"rect":{"x":0,"y":30,"width":1280,"height":994}},
                            {"name":"2","visible":false,"rect":{"x":0,"y":0,"width":1280,"height":1024}},
                            {"name":"3","visible":true,"rect":{"x":1280,"y":0,"width":1024,"height":768}}])";
        wm.pieces = pieces;
        wm.claimedLength = claimedLength;
        qputenv("SWAYSOCK", path.toLocal8Bit());
        I3IpcWorkArea workArea;
        QSignalSpy changed(&workArea, &I3IpcWorkArea::areaChanged);
        workArea.refresh();
        if (area.isValid())
            QVERIFY(changed.wait(3000));
        else
            QVERIFY(!changed.wait(500));
        QCOMPARE(wm.request.left(6), QByteArray("i3-ipc"));
        // A place on the bar belongs to the area below it; a place on the
        // second output to that output's.
        QCOMPARE(workArea.areaAt({1210, 10}), area);
        if (area.isValid())
            QCOMPARE(workArea.areaAt({1300, 10}), QRect(1280, 0, 1024, 768));
        // The same answer again is no change.
        workArea.refresh();
        QVERIFY(!changed.wait(300));
        QCOMPARE(changed.size(), area.isValid() ? 1 : 0);
    }
};

QTEST_MAIN(TestI3IpcWorkArea)
#include "tst_i3ipcworkarea.moc"

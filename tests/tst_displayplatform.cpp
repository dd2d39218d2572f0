#include "platform/displayplatform.h"

#include <QTest>

// Which display platform the program draws on, from what the session offers
// and what the administrator asked for.
class TestDisplayPlatform : public QObject {
    Q_OBJECT
private slots:
    void decision_data() {
        QTest::addColumn<QByteArray>("requested");
        QTest::addColumn<bool>("xServer");
        QTest::addColumn<bool>("waylandServer");
        QTest::addColumn<bool>("layerShell");
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<bool>("declined");
        QTest::addColumn<bool>("asked"); // whether the compositor had to be asked for its layer shell
        // Nothing requested: X11 wherever an X server is, through XWayland in a Wayland session.
        QTest::newRow("X11 session") << QByteArray() << true << false << false << QByteArray("xcb;wayland")
                                     << false << false;
        QTest::newRow("Wayland with XWayland")
            << QByteArray() << true << true << false << QByteArray("xcb;wayland") << false << false;
        QTest::newRow("Wayland without X")
            << QByteArray() << false << true << false << QByteArray("wayland;xcb") << false << false;
        QTest::newRow("no display at all")
            << QByteArray() << false << false << false << QByteArray() << false << false;
        // The administrator's choice stands...
        QTest::newRow("xcb asked for")
            << QByteArray("xcb") << true << true << false << QByteArray("xcb") << false << false;
        QTest::newRow("offscreen asked for")
            << QByteArray("offscreen") << true << true << false << QByteArray("offscreen") << false << false;
        QTest::newRow("Wayland on a layer shell")
            << QByteArray("wayland") << true << true << true << QByteArray("wayland") << false << true;
        QTest::newRow("Wayland and no X server")
            << QByteArray("wayland") << false << true << false << QByteArray("wayland") << false << false;
        // ...except a Wayland where the compositor has no layer shell and XWayland is there.
        QTest::newRow("Wayland without a layer shell")
            << QByteArray("wayland") << true << true << false << QByteArray("xcb;wayland") << true << true;
        QTest::newRow("wayland-egl without a layer shell")
            << QByteArray("wayland-egl") << true << true << false << QByteArray("xcb;wayland-egl") << true
            << true;
        QTest::newRow("Wayland then X11, no layer shell")
            << QByteArray("wayland;xcb") << true << true << false << QByteArray("xcb;wayland") << true
            << true;
    }
    void decision() {
        QFETCH(QByteArray, requested);
        QFETCH(bool, xServer);
        QFETCH(bool, waylandServer);
        QFETCH(bool, layerShell);
        QFETCH(QByteArray, platform);
        QFETCH(bool, declined);
        QFETCH(bool, asked);
        bool wasAsked = false;
        const DisplayPlatformChoice choice = decideDisplayPlatform(requested, xServer, waylandServer, [&] {
            wasAsked = true;
            return layerShell;
        });
        QCOMPARE(choice.platform, platform);
        QCOMPARE(choice.waylandDeclined, declined);
        QCOMPARE(wasAsked, asked);
    }
};

QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"

#include "boxes.h"
#include "program.h"
#include "ui/desktopcallhandler.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// Where the print server's boxes go: at the configured point while the box
// lies wholly on one screen there, else centred on the primary screen. The
// test program runs on two screens side by side, each 1280 by 1024.
class TestBoxPlacement : public QObject {
    Q_OBJECT
private slots:
    void placement_data() {
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<int>("primary"); // index into screens
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QPoint>("place");
        const QRect full(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 1024);
        const QList<QRect> sideBySide{full, right};
        // One screen: the configured point, half the desktop less (150, 50).
        QTest::newRow("one screen") << QList<QRect>{full} << 0 << QSize(300, 100) << QPoint(810, 490);
        QTest::newRow("one screen, box too tall there")
            << QList<QRect>{QRect(0, 0, 1024, 768)} << 0 << QSize(400, 500) << QPoint(312, 134);
        QTest::newRow("one screen, box larger than it")
            << QList<QRect>{QRect(0, 0, 800, 600)} << 0 << QSize(1000, 700) << QPoint(0, 0);
        // 1920+1280: the point is (1450, 490), 470 pixels left of the seam.
        QTest::newRow("side by side, box fits on one screen")
            << sideBySide << 0 << QSize(300, 100) << QPoint(1450, 490);
        QTest::newRow("side by side, box across the seam")
            << sideBySide << 0 << QSize(600, 150) << QPoint(660, 465);
        QTest::newRow("side by side, primary on the right")
            << sideBySide << 1 << QSize(600, 150) << QPoint(2260, 437);
        QTest::newRow("side by side, box below the shorter screen's edge")
            << sideBySide << 0 << QSize(300, 600) << QPoint(810, 240);
        QTest::newRow("two equal screens, box across the seam")
            << QList<QRect>{full, QRect(1920, 0, 1920, 1080)} << 0 << QSize(300, 100) << QPoint(810, 490);
        // Stacked 1920x1080 over 1920x1080: the point is (810, 1030), 50 above the seam.
        const QList<QRect> stacked{full, QRect(0, 1080, 1920, 1080)};
        QTest::newRow("stacked, box across the seam") << stacked << 0 << QSize(300, 100) << QPoint(810, 490);
        QTest::newRow("stacked, low box fits above the seam")
            << stacked << 0 << QSize(300, 40) << QPoint(810, 1030);
        QTest::newRow("stacked, primary below") << stacked << 1 << QSize(300, 100) << QPoint(810, 1570);
        // A screen left of the primary one: desktop coordinates start below zero.
        QTest::newRow("screen left of the primary")
            << QList<QRect>{QRect(-1280, 0, 1280, 1024), full} << 1 << QSize(300, 100) << QPoint(170, 490);
    }
    void placement() {
        QFETCH(QList<QRect>, screens);
        QFETCH(int, primary);
        QFETCH(QSize, box);
        QFETCH(QPoint, place);
        QCOMPARE(printServerBoxPosition(screens, screens[primary], box), place);
    }

    // The program's boxes are placed by the screens as they are: on these two
    // screens the configured point (1130, 462) would put any box wider than 150
    // pixels across the seam, so they are centred on the primary screen.
    void handlerPlacesItsBoxes_data() {
        QTest::addColumn<bool>("confirmation");
        QTest::addColumn<QString>("button");
        QTest::newRow("message") << false << "ButtonOK";
        QTest::newRow("cost confirmation") << true << "ButtonYes";
    }
    void handlerPlacesItsBoxes() {
        QFETCH(bool, confirmation);
        QFETCH(QString, button);
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(primary, QRect(0, 0, 1280, 1024));
        Program p(Config(""));
        p.desktopBoxes = true; // the boxes as the desktop shows them
        p.Start();
        BoxAnswerer boxes;
        QRect frame;
        boxes.Next(button, [&](QWidget* box) { frame = box->frameGeometry(); });
        if (confirmation)
            QCOMPARE(p.handler->confirmCost("Der Auftrag wird 0,30 Guthabeneinheiten kosten."),
                     CostConfirmation::Yes);
        else
            p.handler->showMessage("Ihr Auftrag wurde gedruckt.");
        QVERIFY(frame.width() > 150);
        QCOMPARE(frame.topLeft(),
                 printServerBoxPosition({primary, screens[1]->geometry()}, primary, frame.size()));
        QVERIFY(primary.contains(frame));
        QCOMPARE(frame.center().x(), primary.center().x());
    }
};

// Two screens side by side, as the offscreen platform reads them from a file.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString configFile = dir.filePath("screens.json");
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [
        {"name": "links", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1},
        {"name": "rechts", "x": 1280, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configFile.toUtf8());
    QApplication app(argc, argv);
    TestBoxPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxplacement.moc"

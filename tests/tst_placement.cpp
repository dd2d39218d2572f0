/*
 * Checks that ::keptInsideArea moves a rectangle's top left corner only as far as needed to keep
 * the rectangle in a given area, with one table of cases feeding one comparison.
 */
#include "platform/placement.h"

#include <QTest>

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    // An area left free by a bar 30 px high at the top and a panel 40 px wide
    // at the left of a 1920 x 1080 screen: x 40..1919, y 30..1079.
    void keptInsideArea_data() {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("kept");
        const QSize box(300, 100);
        // The far limit for this box is 40 + 1880 - 300 = 1620 and 30 + 1050 - 100 = 980.
        QTest::newRow("inside") << QPoint(100, 100) << box << QPoint(100, 100);
        QTest::newRow("flush with the far edges") << QPoint(1620, 980) << box << QPoint(1620, 980);
        QTest::newRow("one pixel past them") << QPoint(1621, 981) << box << QPoint(1620, 980);
        QTest::newRow("past the corner") << QPoint(1900, 1070) << box << QPoint(1620, 980);
        QTest::newRow("over the panel and the bar") << QPoint(0, 10) << box << QPoint(40, 30);
        // Where the size doesn't fit, the area's top left corner wins.
        QTest::newRow("larger than the area") << QPoint(500, 500) << QSize(2000, 1200) << QPoint(40, 30);
        QTest::newRow("point inside") << QPoint(1919, 1079) << QSize(1, 1) << QPoint(1919, 1079);
        QTest::newRow("point past the corner") << QPoint(2500, 1300) << QSize(1, 1) << QPoint(1919, 1079);
        QTest::newRow("point on the bar") << QPoint(700, 5) << QSize(1, 1) << QPoint(700, 30);
    }
    void keptInsideArea() {
        QFETCH(QPoint, corner);
        QFETCH(QSize, size);
        QFETCH(QPoint, kept);
        // The leading :: is needed: inside the class the plain name finds this slot, which takes
        // no arguments.
        QCOMPARE(::keptInsideArea(corner, QRect(40, 30, 1880, 1050), size), kept);
    }
};

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"

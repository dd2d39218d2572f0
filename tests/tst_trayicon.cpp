#include "boxes.h"
#include "platform/statusnotifieritem.h"
#include "program.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <memory>

// Stands in for a desktop's StatusNotifierWatcher (KDE Plasma, GNOME's
// AppIndicator extension, XFCE's plugin): records the items that register.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
public:
    QStringList registrations;
    bool isHostRegistered() const { return true; }
public slots:
    void RegisterStatusNotifierItem(const QString& service) { registrations << service; }
};

// The tray item as a desktop's panel sees it, over a private session bus
// (the test runs under dbus-run-session): the panel's side is a connection of
// its own.
class TestTrayIcon : public QObject {
    Q_OBJECT
    QDBusConnection m_panel = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "panel");
    std::unique_ptr<FakeWatcher> m_watcher;

    void StartWatcher() {
        m_watcher = std::make_unique<FakeWatcher>();
        QVERIFY(
            m_panel.registerObject("/StatusNotifierWatcher", m_watcher.get(),
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(m_panel.registerService("org.kde.StatusNotifierWatcher"));
    }
    void StopWatcher() {
        m_panel.unregisterService("org.kde.StatusNotifierWatcher");
        m_panel.unregisterObject("/StatusNotifierWatcher");
        m_watcher.reset();
    }
    // A property of the registered item, read as a panel reads it.
    QVariant ItemProperty(const char* name) {
        QDBusMessage get =
            QDBusMessage::createMethodCall(m_watcher->registrations.value(0), "/StatusNotifierItem",
                                           "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
        const QDBusMessage reply = m_panel.call(get, QDBus::BlockWithGui, 5000);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QString HintText() { return qdbus_cast<StatusNotifierToolTip>(ItemProperty("ToolTip")).title; }
    // The centre colour of the item's smallest and largest images.
    QList<QColor> CentreColours() {
        QList<QColor> colours;
        for (const StatusNotifierPixmap& p : qdbus_cast<StatusNotifierPixmaps>(ItemProperty("IconPixmap"))) {
            if (p.width != 16 && p.width != 48)
                continue;
            const qsizetype at = (qsizetype(p.height / 2) * p.width + p.width / 2) * 4;
            const auto* argb = reinterpret_cast<const uchar*>(p.argb.constData()) + at;
            colours << QColor(argb[1], argb[2], argb[3], argb[0]);
        }
        return colours;
    }

    // Keeps the images a panel gets, next to the end-to-end screenshots, when
    // the test is told where those go.
    void KeepImages(qint32 credit) {
        const QString folder = qEnvironmentVariable("BOLVANDER_ARTIFACTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        for (const StatusNotifierPixmap& p : qdbus_cast<StatusNotifierPixmaps>(ItemProperty("IconPixmap"))) {
            QImage image(p.width, p.height, QImage::Format_ARGB32);
            const auto* argb = reinterpret_cast<const uchar*>(p.argb.constData());
            for (int i = 0; i < p.width * p.height; ++i, argb += 4)
                image.setPixel(i % p.width, i / p.width, qRgba(argb[1], argb[2], argb[3], argb[0]));
            image.save(QStringLiteral("%1/status-notifier-%2-%3px.png").arg(folder).arg(credit).arg(p.width));
        }
    }

private slots:
    void initTestCase() {
        if (!m_panel.isConnected())
            QSKIP("no session bus: the test runs under dbus-run-session");
    }
    void cleanup() { StopWatcher(); }

    // Runs first, before Qt's own tray code has seen a watcher on this bus.
    void noTrayShowsTheCreditInTheInfoWindowUntilAWatcherComes() {
        QElapsedTimer sinceStart;
        sinceStart.start();
        Program p(Config("debug=1"));
        p.Start();
        // The start-up tick comes after 3 s, the info window 5 s later.
        QTest::qWait(7000);
        QVERIFY(!p.info->isVisible()); // Info=0
        QTRY_VERIFY_WITH_TIMEOUT(p.info->isVisible(), 2500);
        QCOMPARE(p.TraceText().count(
                     "Kein Infobereich (Tray) gefunden: das Guthaben wird im Desktop-Info-Fenster gezeigt."),
                 1);
        // A panel whose watcher appears 8 s after the start.
        QTest::qWait(int(qMax<qint64>(0, 8000 - sinceStart.elapsed())));
        StartWatcher();
        QTRY_COMPARE_WITH_TIMEOUT(m_watcher->registrations.size(), 1, 5000);
        QCOMPARE(HintText(), QString("DruckQuota Gering"));
        QTRY_VERIFY(!p.info->isVisible()); // back to what Info says
    }

    void oneRegistrationAcrossTheLevels() {
        StartWatcher();
        Program p(Config("poorman=2,00"));
        p.Start();
        p.steps->finishStartup();
        QTRY_COMPARE(m_watcher->registrations.size(), 1);
        QVERIFY(m_watcher->registrations[0].startsWith("org.kde.StatusNotifierItem-"));
        QCOMPARE(ItemProperty("Status").toString(), QString("Active"));
        const struct {
            qint32 credit;
            const char* hint;
            QColor colour;
        } levels[] = {{500, "DruckQuota  OK", QColor(0x00, 0xA0, 0x00)},
                      {150, "DruckQuota Gering", QColor(0xF0, 0xD0, 0x00)},
                      {0, "DruckQuota  ausgeschöpft", QColor(0xE0, 0x00, 0x00)}};
        for (const auto& level : levels) {
            p.credit->setAmount(level.credit);
            p.tray->showCreditLevel();
            QCOMPARE(HintText(), QString::fromUtf8(level.hint));
            QCOMPARE(CentreColours(), (QList<QColor>{level.colour, level.colour}));
            KeepImages(level.credit);
        }
        QTest::mouseClick(p.InDebug<QPushButton>("Button16"), Qt::LeftButton); // hide
        QCOMPARE(ItemProperty("Status").toString(), QString("Passive"));
        QCOMPARE(m_watcher->registrations.size(), 1);
        QVERIFY(!p.info->isVisible()); // a tray shows the credit: no info window
    }

    void activateShowsTheCredit() {
        StartWatcher();
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(1250);
        p.steps->finishStartup();
        QTRY_COMPARE(m_watcher->registrations.size(), 1);
        BoxAnswerer boxes;
        boxes.Next("ButtonOK");
        m_panel.asyncCall(QDBusMessage::createMethodCall(m_watcher->registrations[0], "/StatusNotifierItem",
                                                         "org.kde.StatusNotifierItem", "Activate")
                          << 10 << 10);
        QTRY_COMPARE(boxes.texts, QStringList{"Ihr Druckkontingent beträgt:\n\n12.50 Guthabeneinheiten"});
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"

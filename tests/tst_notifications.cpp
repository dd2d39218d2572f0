#include "program.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTest>

// One Notify call as the service received it.
struct Received {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    int urgency = -1;
    QSize image;
    uint id = 0; // what the service answered
};

// Stands in for a desktop's notification service (GNOME Shell,
// xfce4-notifyd, dunst) on the private session bus: it records each
// notification and answers with ids of its own.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Received> received;
public slots:
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        Received r{appName,
                   replacesId,
                   summary,
                   body,
                   hints.value("urgency", -1).toInt(),
                   {},
                   40 + uint(received.size())};
        if (hints.contains("image-data")) {
            const QDBusArgument image = hints.value("image-data").value<QDBusArgument>();
            int width = 0, height = 0, rowStride = 0, bits = 0, channels = 0;
            bool alpha = false;
            QByteArray data;
            image.beginStructure();
            image >> width >> height >> rowStride >> alpha >> bits >> channels >> data;
            image.endStructure();
            if (alpha && bits == 8 && channels == 4 && data.size() == qsizetype(rowStride) * height)
                r.image = QSize(width, height);
        }
        received << r;
        return r.id;
    }
    QStringList GetCapabilities() { return {"body", "body-markup"}; }
};

// The desktop notifications about the credit, over a private session bus
// that starts no service on demand (the test runs under dbus-run-session
// with tests/session-bus.conf).
class TestNotifications : public QObject {
    Q_OBJECT
    QDBusConnection m_desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
    std::unique_ptr<FakeNotifications> m_service;

    void StartService() {
        m_service = std::make_unique<FakeNotifications>();
        QVERIFY(m_desktop.registerObject("/org/freedesktop/Notifications", m_service.get(),
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(m_desktop.registerService("org.freedesktop.Notifications"));
    }
    void StopService() {
        m_desktop.unregisterService("org.freedesktop.Notifications");
        m_desktop.unregisterObject("/org/freedesktop/Notifications");
        m_service.reset();
    }
    static void WriteBalance(Program& p, const char* balance) {
        QFile f(p.dir.filePath("saldo.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Account balance : ") + balance + "\nTotal paid : 1\n");
    }
    // A round trip of the program's bus connection: the calls it sent before
    // have reached their peers, and their answers are delivered.
    static void SyncWithTheBus() {
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
        QCoreApplication::processEvents();
    }
    static void Say(Program& p, const char* message) {
        QByteArray text(message);
        p.credit->analyseMessage(text);
    }

private slots:
    void initTestCase() {
        if (!m_desktop.isConnected())
            QSKIP("no session bus: the test runs under dbus-run-session");
    }
    void cleanup() { StopService(); }

    // One notification each time the level becomes low or used up, none for
    // a message that states the same level or an amount within it; each
    // replaces the one before, with the level's image and urgency.
    void onePerChangeOfLevel() {
        StartService();
        Program p(Config("poorman=2,00\nBalance Datei={dir}/saldo.txt"));
        WriteBalance(p, "12,50");
        p.Start();
        p.steps->finishStartup();
        // The print server's messages, each with the notifications there are after it: one
        // each time the level becomes low or used up.
        const struct {
            const char* message;
            int notifications;
        } messages[] = {{"Damit verfügen Sie über 1,50 Guthabeneinheiten.", 1},
                        {"Damit verfügen Sie über 1,50 Guthabeneinheiten.", 1},
                        {"Das Guthaben auf Ihrem Druckkontingent ist gering.", 1},
                        {"Damit verfügen Sie über 1,00 Guthabeneinheiten.", 1},
                        {"Ihr Druckkontingent ist vollständig aufgebraucht.", 2},
                        {"Ihr Druckkontingent ist vollständig aufgebraucht.", 2},
                        {"Damit verfügen Sie über 8,00 Guthabeneinheiten.", 2},
                        {"Damit verfügen Sie über 0,50 Guthabeneinheiten.", 3}};
        for (const auto& [message, notifications] : messages) {
            Say(p, message);
            // What the program's calls bring has arrived once a call of its after them is answered.
            SyncWithTheBus();
            QTRY_COMPARE(m_service->received.size(), notifications);
        }
        const struct {
            uint replacesId;
            const char* summary;
            const char* body;
            int urgency;
        } expected[] = {
            {0, "Druckguthaben gering", "Ihr Druckkontingent beträgt nur noch 1.50 Guthabeneinheiten.", 1},
            {40, "Druckguthaben ausgeschöpft",
             "Ihr Druckkontingent ist ausgeschöpft: 0.00 Guthabeneinheiten.", 2},
            {41, "Druckguthaben gering", "Ihr Druckkontingent beträgt nur noch 0.50 Guthabeneinheiten.", 1},
        };
        for (int i = 0; i < 3; ++i) {
            const Received& r = m_service->received[i];
            QCOMPARE(r.appName, QString("Bolvander"));
            QCOMPARE(r.replacesId, expected[i].replacesId);
            QCOMPARE(r.summary, QString::fromUtf8(expected[i].summary));
            QCOMPARE(r.body, QString::fromUtf8(expected[i].body));
            QCOMPARE(r.urgency, expected[i].urgency);
            QCOMPARE(r.image, QSize(48, 48));
        }
    }

    // A low credit read at start is told with the start-up tick, in the
    // administrator's words (markup in them shown as written).
    void lowAtStartInTheAdministratorsWords() {
        StartService();
        Program p(Config("poorman=2,00\nBalance Datei={dir}/saldo.txt\n"
                         "Benachrichtigung-Gering-Titel=Fast leer\n"
                         "Benachrichtigung-Gering-Text=Noch %1 <b>übrig</b> & 100 % gut"));
        WriteBalance(p, "1,25");
        p.Start();
        p.steps->finishStartup();
        QTRY_COMPARE(m_service->received.size(), 1);
        QCOMPARE(m_service->received[0].summary, QString("Fast leer"));
        QCOMPARE(m_service->received[0].body,
                 QString("Noch 1.25 Guthabeneinheiten &lt;b&gt;übrig&lt;/b&gt; &amp; 100 % gut"));
    }

    // Benachrichtigung=0: no notification at all. The program that follows
    // shares the bus connection, so its call comes after any of the first.
    void turnedOff() {
        StartService();
        {
            Program off(Config("Benachrichtigung=0"));
            off.Start();
            off.steps->finishStartup();
            Say(off, "Damit verfügen Sie über 1,50 Guthabeneinheiten.");
            Say(off, "Ihr Druckkontingent ist vollständig aufgebraucht.");
        }
        Program on(Config(""));
        on.Start();
        on.steps->finishStartup();
        Say(on, "Ihr Druckkontingent ist vollständig aufgebraucht.");
        QTRY_COMPARE(m_service->received.size(), 1);
        QCOMPARE(m_service->received[0].urgency, 2);
    }

    // Without a notification service nothing is shown and the log says so
    // once; a service that comes later gets the next change.
    void noServiceIsLoggedOnce() {
        const QString line = "Kein Benachrichtigungsdienst erreichbar (";
        Program p(Config("debug=1"));
        p.Start();
        p.steps->finishStartup();
        Say(p, "Damit verfügen Sie über 1,50 Guthabeneinheiten.");
        QTRY_COMPARE(p.TraceText().count(line), 1);
        QVERIFY(p.TraceText().contains(
            "): Hinweise zum Guthaben erscheinen nicht als Desktop-Benachrichtigung."));
        Say(p, "Ihr Druckkontingent ist vollständig aufgebraucht.");
        SyncWithTheBus();
        StartService();
        Say(p, "Damit verfügen Sie über 1,50 Guthabeneinheiten.");
        // The replies come in order: the used-up call has failed by the time this one arrives.
        QTRY_COMPARE(m_service->received.size(), 1);
        QCOMPARE(m_service->received[0].urgency, 1);
        QCOMPARE(p.TraceText().count(line), 1);
    }
};

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"

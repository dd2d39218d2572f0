#include "platform/dbusmenu.h"
#include "platform/statusnotifieritem.h"
#include "program.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

// Stands in for a desktop's StatusNotifierWatcher as strictly as GNOME's
// AppIndicator extension, the strictest of them: it answers the registration
// at once, then reads the item's properties and its menu, and lists the item
// (as GNOME does: unique name, '@', path) only when it has an Id and a Menu
// whose layout it can read; otherwise it drops the item again. A host may be
// missing, and the watcher may reject every item, as a shell that never
// shows it.
class FakeWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems MEMBER items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit FakeWatcher(QDBusConnection bus) : m_bus(bus) {}
    QStringList registrations; // every registration, as the item sent it
    QStringList owners;        // the unique name that sent each
    QStringList items;         // the items accepted
    QStringList menuLabels;    // the visible entries of the last menu read
    bool hostRegistered = true;
    bool rejectsEverything = false;
    bool isHostRegistered() const { return hostRegistered; }
    int protocolVersion() const { return 0; }
    void setHostRegistered(bool registered) {
        hostRegistered = registered;
        if (registered)
            emit StatusNotifierHostRegistered();
        else
            emit StatusNotifierHostUnregistered();
    }
public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        registrations << service;
        // An object path stands for the caller's item at that path.
        const bool byPath = service.startsWith('/');
        const QString owner = message().service();
        owners << owner;
        const QString busName = byPath ? owner : service;
        const QString path = byPath ? service : QStringLiteral("/StatusNotifierItem");
        QDBusMessage getAll =
            QDBusMessage::createMethodCall(busName, path, "org.freedesktop.DBus.Properties", "GetAll");
        getAll << QStringLiteral("org.kde.StatusNotifierItem");
        auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(getAll), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this, call, busName, owner, path] {
            call->deleteLater();
            const QVariantMap properties = qdbus_cast<QVariantMap>(call->reply().arguments().value(0));
            const QString menu = properties.value("Menu").value<QDBusObjectPath>().path();
            if (properties.value("Id").toString().isEmpty() || menu.isEmpty() || menu == "/")
                return drop(owner + "@" + path);
            QDBusMessage getLayout =
                QDBusMessage::createMethodCall(busName, menu, "com.canonical.dbusmenu", "GetLayout");
            getLayout << 0 << -1 << QStringList();
            auto* layoutCall = new QDBusPendingCallWatcher(m_bus.asyncCall(getLayout), this);
            connect(layoutCall, &QDBusPendingCallWatcher::finished, this, [this, layoutCall, owner, path] {
                layoutCall->deleteLater();
                const QDBusMessage reply = layoutCall->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != "u(ia{sv}av)" ||
                    rejectsEverything)
                    return drop(owner + "@" + path);
                menuLabels.clear();
                const auto layout = qdbus_cast<DBusMenuLayoutItem>(reply.arguments().value(1));
                for (const DBusMenuLayoutItem& entry : layout.children) {
                    if (entry.properties.value("visible", true).toBool())
                        menuLabels << entry.properties.value("label").toString();
                }
                items << owner + "@" + path;
                emit StatusNotifierItemRegistered(items.last());
            });
        });
    }
signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    void drop(const QString& item) { emit StatusNotifierItemUnregistered(item); }
    QDBusConnection m_bus;
};

// Counts a D-Bus signal that a panel receives.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void received() { ++count; }
};

// The tray item as a desktop's panel sees it, over a private session bus
// (the test runs under dbus-run-session): the panel's side is a connection of
// its own.
class TestTrayIcon : public QObject {
    Q_OBJECT
    QDBusConnection m_panel = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "panel");
    std::unique_ptr<FakeWatcher> m_watcher;

    void StartWatcher(bool hostRegistered = true, bool rejectsEverything = false) {
        m_watcher = std::make_unique<FakeWatcher>(m_panel);
        QVERIFY(m_panel.registerObject("/StatusNotifierWatcher", m_watcher.get(),
                                       QDBusConnection::ExportAllSlots |
                                           QDBusConnection::ExportAllProperties |
                                           QDBusConnection::ExportAllSignals));
        m_watcher->hostRegistered = hostRegistered;
        m_watcher->rejectsEverything = rejectsEverything;
        QVERIFY(m_panel.registerService("org.kde.StatusNotifierWatcher"));
    }
    void StopWatcher() {
        m_panel.unregisterService("org.kde.StatusNotifierWatcher");
        m_panel.unregisterObject("/StatusNotifierWatcher");
        m_watcher.reset();
    }
    // A property of the registered item, read as a panel reads it.
    // The host's click on the item, as a panel sends it.
    QDBusPendingCall Activate() {
        return m_panel.asyncCall(QDBusMessage::createMethodCall(m_watcher->owners.value(0),
                                                                "/StatusNotifierItem",
                                                                "org.kde.StatusNotifierItem", "Activate")
                                 << 10 << 10);
    }
    QVariant ItemProperty(const char* name) {
        QDBusMessage get = QDBusMessage::createMethodCall(m_watcher->owners.value(0), "/StatusNotifierItem",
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
        QCOMPARE(m_watcher->registrations[0], QString("/StatusNotifierItem"));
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

    // The item's title names the program; its tool tip has the level's hint as
    // its title and the credit box's words on one line as its text, and
    // follows every change of the credit, within a level too. What is not
    // new reaches the panel as no signal.
    void toolTipFollowsTheCredit() {
        StartWatcher();
        Program p(Config("poorman=2,00\nGHE-String=Einheiten <b>"));
        p.Start();
        p.steps->finishStartup();
        QTRY_COMPARE(m_watcher->items.size(), 1);
        QCOMPARE(ItemProperty("Title").toString(), QString("Bolvander"));
        SignalCounter toolTips, icons;
        for (auto [name, counter] : {std::pair{"NewToolTip", &toolTips}, std::pair{"NewIcon", &icons}})
            QVERIFY(m_panel.connect(m_watcher->owners[0], "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                    name, counter, SLOT(received())));
        const auto toolTip = [this] {
            const auto tip = qdbus_cast<StatusNotifierToolTip>(ItemProperty("ToolTip"));
            return QStringList{tip.title, tip.text};
        };
        QCOMPARE(toolTip(),
                 (QStringList{"DruckQuota Gering",
                              "Ihr Druckkontingent beträgt: Leider keine Information verfügbar."}));
        const struct {
            std::function<void(Credit&)> change;
            const char* title;
            const char* text; // the unit word's markup reaches a host escaped
            bool newToolTip;
            bool newIcon;
        } steps[] = {
            {[](Credit& c) { c.setAmount(500); }, "DruckQuota  OK",
             "Ihr Druckkontingent beträgt: 5.00 Einheiten &lt;b&gt;", true, true},
            {[](Credit& c) { c.setAmount(450); }, "DruckQuota  OK",
             "Ihr Druckkontingent beträgt: 4.50 Einheiten &lt;b&gt;", true, false},
            {[](Credit& c) { c.deduct(300); }, "DruckQuota Gering",
             "Ihr Druckkontingent beträgt: 1.50 Einheiten &lt;b&gt;", true, true},
            {[](Credit& c) { c.warnLow(); }, "DruckQuota Gering",
             "Ihr Druckkontingent beträgt: 1.50 Einheiten &lt;b&gt;", false, false},
            {[](Credit& c) { c.setAmount(0); }, "DruckQuota  ausgeschöpft",
             "Ihr Druckkontingent beträgt: 0.00 Einheiten &lt;b&gt;", true, true},
        };
        for (const auto& step : steps) {
            const int toolTipsBefore = toolTips.count, iconsBefore = icons.count;
            step.change(*p.credit);
            QCOMPARE(toolTip(), (QStringList{QString::fromUtf8(step.title), QString::fromUtf8(step.text)}));
            // A signal sent before the property was read has arrived by now.
            QTRY_COMPARE(toolTips.count, toolTipsBefore + int(step.newToolTip));
            QCOMPARE(icons.count, iconsBefore + int(step.newIcon));
        }
    }

    void activateShowsTheCredit() {
        StartWatcher();
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(1250);
        p.steps->finishStartup();
        QTRY_COMPARE(m_watcher->registrations.size(), 1);
        p.boxes.next(ResultOk);
        Activate();
        QTRY_COMPARE(p.boxes.texts(), QStringList{"Ihr Druckkontingent beträgt:\n\n12.50 Guthabeneinheiten"});
    }

    // GNOME's AppIndicator extension sends an xdg-activation token before each
    // click: the item takes it (an answer without a value, no error) and
    // keeps it for the box the click opens, which takes it once. On X11 and
    // here (offscreen) the box needs no token: the environment stays as it
    // was. A token longer than any compositor makes is not kept.
    void activationTokenBeforeAClick_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("kept");
        QTest::newRow("GNOME's") << "gnome-shell/Bolvander/2318-4-host_TIME123456" << true;
        QTest::newRow("overlong") << QString(StatusNotifierItemAdaptor::kActivationTokenMax + 1, 'x')
                                  << false;
    }
    void activationTokenBeforeAClick() {
        QFETCH(QString, token);
        QFETCH(bool, kept);
        StartWatcher();
        Program p(Config(""));
        p.Start();
        p.steps->finishStartup();
        QTRY_COMPARE(m_watcher->registrations.size(), 1);
        const auto provide = [&] {
            return m_panel.call(
                QDBusMessage::createMethodCall(m_watcher->owners.value(0), "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", "ProvideXdgActivationToken")
                    << token,
                QDBus::BlockWithGui, 5000);
        };
        const QDBusMessage reply = provide();
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.signature(), QString());
        auto* item = TrayItem(p)->findChild<StatusNotifierItemAdaptor*>();
        QVERIFY(item);
        QCOMPARE(item->takeActivationToken(), kept ? token : QString());
        QCOMPARE(item->takeActivationToken(), QString()); // once

        // The click after the token: the box comes, the token is used up.
        QCOMPARE(provide().type(), QDBusMessage::ReplyMessage);
        qunsetenv("XDG_ACTIVATION_TOKEN");
        QByteArray environmentAtTheBox = "unset";
        p.boxes.next(ResultOk,
                     [&](const ScriptedBox&) { environmentAtTheBox = qgetenv("XDG_ACTIVATION_TOKEN"); });
        Activate();
        QTRY_COMPARE(p.boxes.shown.size(), 1);
        QCOMPARE(environmentAtTheBox, QByteArray());
        QCOMPARE(item->takeActivationToken(), QString());
    }

    // A double click on a panel sends Activate twice, and a click while the
    // box is open once more: one box, brought to the front, and every call
    // answered while it is open.
    void oneCreditBoxForSeveralActivates() {
        StartWatcher();
        Program p(Config(""));
        p.Start();
        p.credit->setAmount(1250);
        p.steps->finishStartup();
        QTRY_COMPARE(m_watcher->registrations.size(), 1);
        // The box's nested loop runs the checks while the box is open; a
        // second box, were one opened, would be answered too and counted.
        QList<QDBusPendingCall> calls;
        bool answeredWhileOpen = false;
        int boxesWhileOpen = -1;
        p.boxes.next(ResultOk, [&](const ScriptedBox&) {
            calls << Activate();
            QElapsedTimer waited;
            waited.start();
            const auto allAnswered = [&] {
                return std::all_of(calls.begin(), calls.end(),
                                   [](const QDBusPendingCall& c) { return c.isFinished() && !c.isError(); });
            };
            while (!allAnswered() && waited.elapsed() < 5000)
                QTest::qWait(20);
            answeredWhileOpen = allAnswered();
            QTest::qWait(300);
            boxesWhileOpen = p.boxes.openCount();
        });
        p.boxes.next(ResultOk);
        calls << Activate() << Activate();
        QTRY_COMPARE(p.boxes.shown.size(), 1);
        QVERIFY(answeredWhileOpen);
        QCOMPARE(calls.size(), 3);
        QCOMPARE(boxesWhileOpen, 1);
        QCOMPARE(p.boxes.shown[0].kind, ScriptedBox::MessageOnce);
        QTRY_COMPARE(p.boxes.openCount(), 0);
        QCOMPARE(p.boxes.broughtToFront, 2); // the two calls after the first came while it was open
        QTest::qWait(300);
        QCOMPARE(p.boxes.shown.size(), 1);
        QCOMPARE(p.boxes.openCount(), 0); // no second box waited behind the first
    }

    // The menu a host draws has the entries of the right-click menu; a click
    // on one is answered before its action runs (here a modal box).
    void menuOverDBus() {
        StartWatcher();
        Program p(Config("debug=1"));
        p.Start();
        p.steps->finishStartup();
        QTRY_COMPARE(m_watcher->items.size(), 1);
        QCOMPARE(ItemProperty("ItemIsMenu").toBool(), false);
        QCOMPARE(m_watcher->menuLabels, (QStringList{"Über Bolvander", "Debug Window", "Beenden"}));

        const QString service = m_watcher->owners[0];
        QDBusMessage getLayout =
            QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout");
        getLayout << 0 << 1 << QStringList{"label"};
        const auto layout = qdbus_cast<DBusMenuLayoutItem>(
            m_panel.call(getLayout, QDBus::BlockWithGui, 5000).arguments().value(1));
        QCOMPARE(layout.children.size(), 4);
        const int aboutId = layout.children[0].id;
        QDBusMessage getGroup = QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu",
                                                               "GetGroupProperties");
        getGroup << QVariant::fromValue(QList<int>{aboutId}) << QStringList();
        const auto group = qdbus_cast<DBusMenuItemPropertiesList>(
            m_panel.call(getGroup, QDBus::BlockWithGui, 5000).arguments().value(0));
        QCOMPARE(group.size(), 1);
        QCOMPARE(group[0].properties.value("label").toString(), QString("Über Bolvander"));
        QCOMPARE(group[0].properties.value("enabled").toBool(), true);

        QDBusPendingCall click = m_panel.asyncCall(
            QDBusMessage::createMethodCall(service, "/MenuBar", "com.canonical.dbusmenu", "Event")
            << aboutId << QString("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u);
        bool answeredBeforeTheBox = false;
        // Waiting here for the reply fails (times out) if the box were open inside the method call.
        p.boxes.next(ResultOk, [&](const ScriptedBox&) {
            click.waitForFinished();
            answeredBeforeTheBox = !click.isError();
        });
        QTRY_COMPARE(p.boxes.shown.size(), 1);
        QVERIFY(answeredBeforeTheBox);
    }

    // The tray counts only while a host shows the item; otherwise the info
    // window shows the credit after the same 5 s as with no tray at all.
    void trayCountsOnlyWhenAHostShowsTheItem_data() {
        QTest::addColumn<bool>("hostRegistered");
        QTest::addColumn<bool>("rejectsEverything");
        QTest::addColumn<bool>("infoWindow");
        QTest::newRow("host shows the item") << true << false << false;
        QTest::newRow("watcher without a host") << false << false << true;
        QTest::newRow("watcher drops the item") << true << true << true;
    }
    void trayCountsOnlyWhenAHostShowsTheItem() {
        QFETCH(bool, hostRegistered);
        QFETCH(bool, rejectsEverything);
        QFETCH(bool, infoWindow);
        StartWatcher(hostRegistered, rejectsEverything);
        Program p(Config("debug=1"));
        p.Start();
        p.steps->finishStartup();
        QTRY_VERIFY(!m_watcher->registrations.isEmpty());
        QTest::qWait(5500);
        QCOMPARE(m_watcher->registrations.size(), 1);
        QCOMPARE(p.info->isVisible(), infoWindow);
        QCOMPARE(p.TraceText().count("Kein Infobereich (Tray) gefunden"), infoWindow ? 1 : 0);
        if (!hostRegistered) {
            // A panel that comes later shows the item: the info window goes.
            m_watcher->setHostRegistered(true);
            QTRY_VERIFY(!p.info->isVisible());
            // and when it goes again, the info window comes back after 5 s.
            m_watcher->setHostRegistered(false);
            QTest::qWait(4000);
            QVERIFY(!p.info->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(p.info->isVisible(), 3000);
        }
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"

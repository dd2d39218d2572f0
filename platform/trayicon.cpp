#include "platform/trayicon.h"

#include "platform/dbusmenu.h"
#include "platform/statusnotifieritem.h"
#include "platform/xembedtraywatch.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
const QString kDBusService = QStringLiteral("org.freedesktop.DBus");
const QString kDBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// How long a watcher may take to announce an item it accepted.
constexpr int kAnnouncementWaitMs = 8000;

QDBusMessage busDaemonCall(const QString& method) {
    return QDBusMessage::createMethodCall(kDBusService, kDBusPath, kDBusService, method);
}
} // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_bus(QDBusConnection::sessionBus()) {
    if (m_bus.isConnected()) {
        exportStatusNotifierItem();
        m_watcherWatch =
            new QDBusServiceWatcher(kWatcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    m_watcherKnown = true;
                    onWatcherOwnerChanged(newOwner);
                });
        // The watcher's signals, from whoever sends them: the sender is compared
        // with the watcher's owner, which spares a look-up of the name's owner.
        for (const char* name : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered",
                                 "StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"})
            m_bus.connect(QString(), kWatcherPath, kWatcherService, QString::fromLatin1(name), this,
                          SLOT(onWatcherSignal(QDBusMessage)));
        requestItemName();
        QDBusMessage ownerCall = busDaemonCall(QStringLiteral("GetNameOwner"));
        ownerCall << kWatcherService;
        const quint64 generation = m_watcherGeneration;
        auto* reply = new QDBusPendingCallWatcher(m_bus.asyncCall(ownerCall), this);
        connect(reply, &QDBusPendingCallWatcher::finished, this, [this, reply, generation] {
            reply->deleteLater();
            // A change reported meanwhile by the service watcher is newer.
            if (m_watcherKnown || generation != m_watcherGeneration)
                return;
            m_watcherKnown = true;
            const QDBusMessage answer = reply->reply();
            onWatcherOwnerChanged(answer.type() == QDBusMessage::ReplyMessage
                                      ? answer.arguments().value(0).toString()
                                      : QString());
        });
    } else {
        m_watcherKnown = true; // no bus, no watcher
    }

    // XEmbed trays exist on X11 only.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_xembedTray = new XEmbedTrayWatch(this);
        connect(m_xembedTray, &XEmbedTrayWatch::trayPresenceChanged, this, &TrayIcon::updateHost);
    }
    updateHost();
}

TrayIcon::~TrayIcon() {
    // The bus name goes with the connection when the program ends; releasing
    // it here would be a call that waits for the bus.
    if (m_itemObject) {
        m_bus.unregisterObject(kItemPath);
        m_bus.unregisterObject(kMenuPath);
    }
}

void TrayIcon::exportStatusNotifierItem() {
    m_menuObject = new QObject(this);
    m_dbusMenu = new DBusMenuAdaptor(m_menuObject, m_menu);
    m_itemObject = new QObject(this);
    m_statusNotifier =
        new StatusNotifierItemAdaptor(m_itemObject, QStringLiteral("bolvander"),
                                      QCoreApplication::applicationName(), QDBusObjectPath(kMenuPath));
    m_statusNotifier->setActive(m_visible);
    m_statusNotifier->setActivateHandler([this] { emit activated(); });
    m_statusNotifier->setContextMenuHandler([this](const QPoint& at) {
        if (m_menu)
            m_menu->popup(at);
    });
    // The object and the name are the item's for the program's life; only the
    // watcher is told again when it restarts.
    m_bus.registerObject(kMenuPath, m_menuObject, QDBusConnection::ExportAdaptors);
    m_bus.registerObject(kItemPath, m_itemObject, QDBusConnection::ExportAdaptors);
}

// The item's well-known name, asked for without waiting; should it be taken,
// the connection's unique name serves.
void TrayIcon::requestItemName() {
    m_itemService = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    QDBusMessage call = busDaemonCall(QStringLiteral("RequestName"));
    call << m_itemService << uint(4); // DBUS_NAME_FLAG_DO_NOT_QUEUE
    auto* reply = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this, reply] {
        reply->deleteLater();
        const QDBusMessage answer = reply->reply();
        const uint primaryOwner = 1, alreadyOwner = 4;
        const uint result = answer.arguments().value(0).toUInt();
        if (answer.type() != QDBusMessage::ReplyMessage || (result != primaryOwner && result != alreadyOwner))
            m_itemService = m_bus.baseService();
        m_itemNameSettled = true;
        registerWithWatcher();
    });
}

void TrayIcon::onWatcherOwnerChanged(const QString& owner) {
    // A new watcher knows nothing of the item: it is registered again.
    ++m_watcherGeneration;
    m_watcherOwner = owner;
    m_registrationAccepted = false;
    m_hostRegistered = false;
    m_itemListed = false;
    m_itemAnnounced = false;
    m_registeredByPath = false;
    m_xembedIconPending = false; // its answer is of the watcher before
    registerWithWatcher();
    updateHost();
}

void TrayIcon::whenAnswered(const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> handler) {
    const quint64 generation = m_watcherGeneration;
    auto* reply = new QDBusPendingCallWatcher(call, this);
    connect(reply, &QDBusPendingCallWatcher::finished, this,
            [this, reply, generation, handler = std::move(handler)] {
                reply->deleteLater();
                if (generation == m_watcherGeneration)
                    handler(reply->reply());
            });
}

void TrayIcon::registerWithWatcher() {
    if (m_watcherOwner.isEmpty() || !m_itemNameSettled)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(m_watcherOwner, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << (m_registeredByPath ? kItemPath : m_itemService);
    whenAnswered(m_bus.asyncCall(call), [this](const QDBusMessage& answer) {
        if (answer.type() != QDBusMessage::ReplyMessage) {
            if (!m_registeredByPath)
                m_registrationAccepted = false;
            updateHost();
            return;
        }
        m_registrationAccepted = true;
        queryWatcher();
        if (m_registeredByPath)
            return;
        // A watcher announces each item it shows. GNOME's extension may list
        // an item registered by its bus name while the shell starts and never
        // show nor drop it; registered by its object path (as libappindicator
        // does) it is shown. One second try, once, if no announcement comes;
        // the wait is long enough for a shell that is merely slow to start,
        // which would otherwise show the item twice.
        const quint64 generation = m_watcherGeneration;
        QTimer::singleShot(kAnnouncementWaitMs, this, [this, generation] {
            if (generation != m_watcherGeneration || m_itemAnnounced || m_registeredByPath)
                return;
            m_registeredByPath = true;
            registerWithWatcher();
        });
    });
}

// Whether a host is registered and the item is among the watcher's items.
void TrayIcon::queryWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(m_watcherOwner, kWatcherPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    call << kWatcherService;
    whenAnswered(m_bus.asyncCall(call), [this](const QDBusMessage& answer) {
        const QVariantMap properties = qdbus_cast<QVariantMap>(answer.arguments().value(0));
        m_hostRegistered = properties.value(QStringLiteral("IsStatusNotifierHostRegistered")).toBool();
        m_itemListed = isListed(
            qdbus_cast<QStringList>(properties.value(QStringLiteral("RegisteredStatusNotifierItems"))));
        updateHost();
    });
}

// Watchers list an item as its bus name, its unique name, or either followed
// by the object path.
bool TrayIcon::isListed(const QStringList& items) const {
    for (const QString& item : items) {
        for (const QString& name : {m_itemService, m_bus.baseService()}) {
            if (item == name || item == name + kItemPath)
                return true;
        }
    }
    return false;
}

void TrayIcon::onWatcherSignal(const QDBusMessage& message) {
    if (message.service() != m_watcherOwner)
        return;
    // Some watchers announce the item before they answer its registration.
    const bool aboutThisItem = isListed({message.arguments().value(0).toString()});
    if (message.member() == QLatin1String("StatusNotifierItemRegistered") && aboutThisItem)
        m_itemAnnounced = true;
    // GNOME's extension also drops an item registered by bus name when the
    // name's owner is reported after it read the item (a race in its start-up
    // of an item); registered by object path the item has no such race.
    if (message.member() == QLatin1String("StatusNotifierItemUnregistered") && aboutThisItem &&
        !m_registeredByPath) {
        m_registeredByPath = true;
        m_itemAnnounced = false;
        registerWithWatcher();
    }
    if (!m_registrationAccepted)
        return;
    // A host came or went, or an item (perhaps this one, dropped by the
    // watcher after all) was added or removed: the watcher is asked again.
    queryWatcher();
}

void TrayIcon::updateHost() {
    Host now = Host::None;
    if (!m_watcherOwner.isEmpty()) {
        // Before the second try an item must also have been announced: GNOME's
        // extension may list an item registered by bus name that it never
        // shows. After it, listed is enough: the same extension may show the
        // first item without announcing it and then turn the second away.
        if (m_registrationAccepted && m_hostRegistered && m_itemListed &&
            (m_itemAnnounced || m_registeredByPath))
            now = Host::StatusNotifier;
    } else if (m_watcherKnown && m_xembedTray && m_xembedTray->isTrayPresent()) {
        now = Host::XEmbed;
    }
    if (now == Host::XEmbed && !m_xembedIcon) {
        makeXEmbedIcon();
        return; // the tray counts once the icon is made
    }
    if (now != Host::XEmbed && m_xembedIcon) {
        delete m_xembedIcon;
        m_xembedIcon = nullptr;
    }
    applyToXEmbedIcon();
    setHost(now);
}

void TrayIcon::setHost(Host now) {
    if (now == m_host)
        return;
    const bool wasAvailable = m_host != Host::None;
    m_host = now;
    if (wasAvailable != (m_host != Host::None))
        emit hostChanged(m_host != Host::None);
}

// Qt decides once per process, asking the bus, whether its tray icons are
// StatusNotifierItems of its own or XEmbed icons; it asks when the first one is
// made. That is done only after the bus has just confirmed that no watcher
// runs (a panel like xfce4-panel takes the XEmbed selection and the watcher's
// name at about the same time), so that Qt settles on XEmbed for good.
void TrayIcon::makeXEmbedIcon() {
    if (m_xembedIconPending)
        return;
    m_xembedIconPending = true;
    QDBusMessage ownerCall = busDaemonCall(QStringLiteral("NameHasOwner"));
    ownerCall << kWatcherService;
    whenAnswered(m_bus.isConnected() ? m_bus.asyncCall(ownerCall) : QDBusPendingCall::fromError(QDBusError()),
                 [this](const QDBusMessage& answer) {
                     m_xembedIconPending = false;
                     const bool watcherRuns = answer.arguments().value(0).toBool();
                     if (watcherRuns || m_xembedIcon || !m_watcherOwner.isEmpty() || !m_xembedTray ||
                         !m_xembedTray->isTrayPresent())
                         return; // the service watcher reports the newcomer
                     m_xembedIcon = new QSystemTrayIcon(this);
                     // An XEmbed tray has a double click; its single click is the first half of one.
                     connect(m_xembedIcon, &QSystemTrayIcon::activated, this,
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 if (reason == QSystemTrayIcon::DoubleClick)
                                     emit activated();
                             });
                     applyToXEmbedIcon();
                     setHost(Host::XEmbed);
                 });
}

void TrayIcon::applyToXEmbedIcon() {
    if (!m_xembedIcon)
        return;
    m_xembedIcon->setIcon(m_icon);
    m_xembedIcon->setToolTip(m_toolTip);
    m_xembedIcon->setContextMenu(m_menu);
    m_xembedIcon->setVisible(m_visible);
}

void TrayIcon::setContextMenu(QMenu* menu) {
    m_menu = menu;
    if (m_dbusMenu)
        m_dbusMenu->setMenu(menu);
    applyToXEmbedIcon();
}

void TrayIcon::setIcon(const QIcon& icon) {
    m_icon = icon;
    if (m_statusNotifier)
        m_statusNotifier->setIcon(icon);
    applyToXEmbedIcon();
}

void TrayIcon::setToolTip(const QString& text) {
    m_toolTip = text;
    if (m_statusNotifier)
        m_statusNotifier->setToolTip(text);
    applyToXEmbedIcon();
}

void TrayIcon::setVisible(bool visible) {
    m_visible = visible;
    if (m_statusNotifier)
        m_statusNotifier->setActive(visible);
    applyToXEmbedIcon();
}

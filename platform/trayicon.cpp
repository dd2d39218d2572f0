#include "platform/trayicon.h"

#include "platform/dbusmenu.h"
#include "platform/displayplatform.h"
#include "platform/statusnotifieritem.h"
#include "platform/xembedtraywatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextDocument>

namespace {
const QString kDBusService = QStringLiteral("org.freedesktop.DBus");
const QString kDBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// An XEmbed tray's tool tip is a Qt tool tip: title and text on two lines,
// as plain text even where the words (a configured unit word) look like markup.
QString xembedToolTip(const QString& title, const QString& text) {
    const QString lines = text.isEmpty() ? title : title + QLatin1Char('\n') + text;
    return Qt::mightBeRichText(lines) ? Qt::convertFromPlainText(lines, Qt::WhiteSpacePre) : lines;
}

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
    // A watcher learns from the bus that the connection ended.
    if (m_itemObject) {
        m_bus.unregisterObject(kItemPath);
        m_bus.unregisterObject(kMenuPath);
    }
}

void TrayIcon::exportStatusNotifierItem() {
    m_menuObject = new QObject(this);
    m_dbusMenu = new DBusMenuAdaptor(m_menuObject, m_menu);
    m_itemObject = new QObject(this);
    m_statusNotifier = new StatusNotifierItemAdaptor(m_itemObject, QStringLiteral("bolvander"),
                                                     QStringLiteral("Bolvander"), QDBusObjectPath(kMenuPath));
    m_statusNotifier->setActive(m_visible);
    m_statusNotifier->setActivateHandler([this] {
        // The host's token for this click goes to the box the click opens.
        offerActivationToken(m_statusNotifier->takeActivationToken());
        emit activated();
    });
    m_statusNotifier->setContextMenuHandler([this](const QPoint& at) {
        if (m_menu)
            m_menu->popup(at);
    });
    // The object and the name are the item's for the program's life; only the
    // watcher is told again when it restarts.
    m_bus.registerObject(kMenuPath, m_menuObject, QDBusConnection::ExportAdaptors);
    m_bus.registerObject(kItemPath, m_itemObject, QDBusConnection::ExportAdaptors);
}

void TrayIcon::onWatcherOwnerChanged(const QString& owner) {
    // A new watcher knows nothing of the item: it is registered again.
    ++m_watcherGeneration;
    m_watcherOwner = owner;
    m_registrationAccepted = false;
    m_hostRegistered = false;
    m_itemListed = false;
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

// The item is registered by its object path, as libappindicator does, and
// owns no well-known name: GNOME's extension watches a well-known name's
// owner and, when that watch reports while it still reads the item's
// properties, drops the item or keeps it without ever showing it. Every
// watcher in use takes the path and lists the caller's unique name with it.
void TrayIcon::registerWithWatcher() {
    if (m_watcherOwner.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(m_watcherOwner, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << kItemPath;
    whenAnswered(m_bus.asyncCall(call), [this](const QDBusMessage& answer) {
        m_registrationAccepted = answer.type() == QDBusMessage::ReplyMessage;
        if (m_registrationAccepted)
            queryWatcher();
        else
            updateHost();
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

// Watchers list an item registered by path as the caller's unique name,
// alone (waybar), followed by the path (KDE, XFCE) or by '@' and the path
// (GNOME's extension).
bool TrayIcon::isListed(const QStringList& items) const {
    const QString name = m_bus.baseService();
    for (const QString& item : items) {
        if (item == name || item == name + kItemPath || item == name + QLatin1Char('@') + kItemPath)
            return true;
    }
    return false;
}

void TrayIcon::onWatcherSignal(const QDBusMessage& message) {
    if (message.service() != m_watcherOwner || !m_registrationAccepted)
        return;
    // A host came or went, or an item (perhaps this one, dropped by the
    // watcher after all) was added or removed: the watcher is asked again.
    queryWatcher();
}

void TrayIcon::updateHost() {
    Host now = Host::None;
    if (!m_watcherOwner.isEmpty()) {
        if (m_registrationAccepted && m_hostRegistered && m_itemListed)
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
    m_xembedIcon->setToolTip(xembedToolTip(m_toolTipTitle, m_toolTipText));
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

void TrayIcon::setToolTip(const QString& title, const QString& text) {
    if (title == m_toolTipTitle && text == m_toolTipText)
        return;
    m_toolTipTitle = title;
    m_toolTipText = text;
    if (m_statusNotifier)
        m_statusNotifier->setToolTip(title, text);
    applyToXEmbedIcon();
}

void TrayIcon::setVisible(bool visible) {
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (m_statusNotifier)
        m_statusNotifier->setActive(visible);
    applyToXEmbedIcon();
}

#include "platform/trayicon.h"

#include "platform/statusnotifieritem.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");

bool isWatcherRunning(const QDBusConnection& bus) {
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kWatcherService);
}
} // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        m_statusNotifierObject = new QObject(this);
        m_statusNotifier = new StatusNotifierItemAdaptor(m_statusNotifierObject, QStringLiteral("bolvander"),
                                                         QCoreApplication::applicationName());
        m_statusNotifier->setActive(false);
        m_statusNotifier->setActivateHandler([this] { emit activated(); });
        m_statusNotifier->setContextMenuHandler([this](const QPoint& at) {
            if (m_menu)
                m_menu->popup(at);
        });
        m_statusNotifierService =
            QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
        m_watcherWatch =
            new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // A new watcher knows nothing of the item: it registers again.
                    m_statusNotifierRegistered = false;
                    if (!newOwner.isEmpty())
                        registerStatusNotifierItem();
                    updateHost();
                });
    }

    // XEmbed trays exist on X11 only.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_xembedIcon = new QSystemTrayIcon(this);
        // An XEmbed tray has a double click; its single click is the first half of one.
        connect(m_xembedIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick)
                        emit activated();
                });
    }

    m_hostPoll = new QTimer(this);
    m_hostPoll->setInterval(1000);
    connect(m_hostPoll, &QTimer::timeout, this, &TrayIcon::updateHost);
    m_hostPoll->start();
    if (isWatcherRunning(bus))
        registerStatusNotifierItem();
    updateHost();
}

TrayIcon::~TrayIcon() {
    if (m_statusNotifierRegistered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kItemPath);
        bus.unregisterService(m_statusNotifierService);
    }
}

void TrayIcon::registerStatusNotifierItem() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_statusNotifier || !bus.isConnected())
        return;
    // The object and the name are the item's for the program's life; only the
    // watcher is told again.
    if (!bus.objectRegisteredAt(kItemPath))
        bus.registerObject(kItemPath, m_statusNotifierObject, QDBusConnection::ExportAdaptors);
    if (!bus.interface()->isServiceRegistered(m_statusNotifierService))
        bus.registerService(m_statusNotifierService);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_statusNotifierService;
    m_statusNotifierRegistered = bus.send(call);
}

void TrayIcon::updateHost() {
    // The bus reports the watcher's comings and goings (m_statusNotifierRegistered
    // follows them); only an XEmbed tray has to be looked for.
    Host now = Host::None;
    if (m_statusNotifierRegistered)
        now = Host::StatusNotifier;
    else if (m_xembedIcon && QSystemTrayIcon::isSystemTrayAvailable())
        now = Host::XEmbed;
    if (now == m_host)
        return;
    const bool wasAvailable = m_host != Host::None;
    m_host = now;
    applyToXEmbedIcon();
    if (wasAvailable != (m_host != Host::None))
        emit hostChanged(m_host != Host::None);
}

// The XEmbed icon shows only while no StatusNotifier host shows the item, so
// that a desktop never has it twice.
void TrayIcon::applyToXEmbedIcon() {
    if (!m_xembedIcon)
        return;
    m_xembedIcon->setIcon(m_icon);
    m_xembedIcon->setToolTip(m_toolTip);
    m_xembedIcon->setContextMenu(m_menu);
    m_xembedIcon->setVisible(m_visible && m_host != Host::StatusNotifier);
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

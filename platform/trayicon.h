#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class DBusMenuAdaptor;
class QDBusMessage;
class QDBusPendingCall;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class StatusNotifierItemAdaptor;
class XEmbedTrayWatch;

// The program's one tray item on whatever tray the desktop has. Where a
// StatusNotifierWatcher runs on the session bus (KDE Plasma, GNOME with the
// AppIndicator extension, XFCE's status tray, most Wayland panels) it is a
// StatusNotifierItem with its menu exported over com.canonical.dbusmenu,
// registered again whenever the watcher restarts; while no watcher runs it is
// an XEmbed icon through Qt's QSystemTrayIcon, made only then, so that Qt
// never registers an item of its own.
//
// The item counts as shown only when a host shows it: the watcher accepted
// the registration, says that a host is registered and lists the item. A watcher that drops the item, or
// whose last host goes, takes the tray away. Everything is learnt from the bus's and the X server's
// notifications and asynchronous replies: the item never waits for a peer and never polls.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Host { None, StatusNotifier, XEmbed };

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }
    // What a host shows over the item: a title and a line below it
    // (StatusNotifier hosts get both apart, an XEmbed tray one under the other).
    void setToolTip(const QString& title, const QString& text = QString());
    QString toolTipTitle() const { return m_toolTipTitle; }
    QString toolTipText() const { return m_toolTipText; }
    // The menu of a right click (XEmbed) or of the host's menu (StatusNotifier).
    void setContextMenu(QMenu* menu);
    // Shows or hides the item; on a StatusNotifier host it stays registered and
    // only its status changes, so the panel keeps its place.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    // Which kind of tray shows the item now; None when no tray shows it.
    Host host() const { return m_host; }

signals:
    // The user asked for the item's action: a click on a StatusNotifier host,
    // which has no double click, or a double click in an XEmbed tray. Emitted
    // from the event loop, after the host's call has been answered.
    void activated();
    // A tray began (true) or ceased (false) to show the item.
    void hostChanged(bool available);

private slots:
    // A signal of the StatusNotifierWatcher about hosts or items.
    void onWatcherSignal(const QDBusMessage& message);

private:
    void exportStatusNotifierItem();
    void onWatcherOwnerChanged(const QString& owner);
    void registerWithWatcher();
    void queryWatcher();
    bool isListed(const QStringList& items) const;
    void updateHost();
    void setHost(Host now);
    void makeXEmbedIcon();
    void applyToXEmbedIcon();
    // Runs handler with the reply of an asynchronous call, unless the watcher
    // has changed since the call went out.
    void whenAnswered(const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> handler);

    QIcon m_icon;
    QString m_toolTipTitle;
    QString m_toolTipText;
    QMenu* m_menu = nullptr;
    bool m_visible = false;
    Host m_host = Host::None;

    QDBusConnection m_bus;
    QObject* m_itemObject = nullptr; // exported at the item's path; owns the adaptor
    StatusNotifierItemAdaptor* m_statusNotifier = nullptr;
    QObject* m_menuObject = nullptr; // exported at the menu's path; owns the adaptor
    DBusMenuAdaptor* m_dbusMenu = nullptr;
    QDBusServiceWatcher* m_watcherWatch = nullptr;
    bool m_watcherKnown = false; // the first answer about the watcher has come
    QString m_watcherOwner;      // its unique name; empty while none runs
    quint64 m_watcherGeneration = 0;
    bool m_registrationAccepted = false;
    bool m_hostRegistered = false;
    bool m_itemListed = false;

    XEmbedTrayWatch* m_xembedTray = nullptr; // on X11 only
    QSystemTrayIcon* m_xembedIcon = nullptr; // while an XEmbed tray shows the item
    bool m_xembedIconPending = false;
};

#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class StatusNotifierItemAdaptor;

// The program's one tray item on whatever tray the desktop has. Where a
// StatusNotifierWatcher runs on the session bus (KDE Plasma, GNOME with the
// AppIndicator extension, XFCE's status-notifier plugin, most Wayland panels)
// it is a StatusNotifierItem, registered once for the program's life and
// registered again when the watcher restarts; otherwise, on X11, it is
// Qt's own QSystemTrayIcon, which shows itself in an XEmbed tray or, when a
// watcher is there after all, as Qt's own D-Bus item (Host::XEmbed names that
// fallback icon, whichever way Qt shows it). A tray that appears after the
// program started, however late, shows the item within a few seconds: the
// watcher's arrival is reported by the bus, Qt's icon is asked every second.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Host { None, StatusNotifier, XEmbed };

    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }
    // The hint text a host shows over the item.
    void setToolTip(const QString& text);
    QString toolTip() const { return m_toolTip; }
    void setContextMenu(QMenu* menu) { m_menu = menu; }
    // Shows or hides the item; on a StatusNotifier host it stays registered and
    // only its status changes, so the panel keeps its place.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    // Which kind of tray shows the item now; None when the desktop has none.
    Host host() const { return m_host; }

signals:
    // The user asked for the item's action: a click on a StatusNotifier host,
    // which has no double click, or a double click in an XEmbed tray.
    void activated();
    // A tray appeared (true) or went away (false).
    void hostChanged(bool available);

private:
    void updateHost();
    void registerStatusNotifierItem();
    void applyToXEmbedIcon();

    QIcon m_icon;
    QString m_toolTip;
    QMenu* m_menu = nullptr;
    bool m_visible = false;
    Host m_host = Host::None;

    QObject* m_statusNotifierObject = nullptr; // exported on the bus; owns the adaptor
    StatusNotifierItemAdaptor* m_statusNotifier = nullptr;
    QString m_statusNotifierService;
    bool m_statusNotifierRegistered = false;
    QDBusServiceWatcher* m_watcherWatch = nullptr;
    QSystemTrayIcon* m_xembedIcon = nullptr; // Qt's fallback icon, on X11 only
    QTimer* m_hostPoll = nullptr;
};

#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class QPoint;

// One image of a StatusNotifierItem: ARGB32 pixels in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;

// The tool tip of a StatusNotifierItem: icon name, images, title and text.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};

Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip);

// The images of an icon at the sizes a panel asks for, as a StatusNotifier host takes them.
StatusNotifierPixmaps statusNotifierPixmaps(const QIcon& icon);

// The org.kde.StatusNotifierItem interface of the program's one tray item, the
// way KDE Plasma, GNOME's AppIndicator extension, XFCE's status-notifier
// plugin and most Wayland panels show tray icons. Its menu is exported apart
// (com.canonical.dbusmenu at the path in Menu); a host without menu support
// asks for it with ContextMenu, which the owner pops up. The item's actions
// are carried out after the host's call is answered, so a host never waits
// for a box the action opens.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ iconName)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    StatusNotifierItemAdaptor(QObject* parent, const QString& id, const QString& title,
                              const QDBusObjectPath& menu);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_id; }
    QString title() const { return m_title; }
    QString status() const { return m_active ? QStringLiteral("Active") : QStringLiteral("Passive"); }
    int windowId() const { return 0; }
    QString iconName() const { return QString(); }
    StatusNotifierPixmaps iconPixmap() const { return m_pixmaps; }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return m_menu; }

    void setIcon(const QIcon& icon);
    // The tool tip's title and text, given as plain text: hosts that read
    // markup in the text see it escaped.
    void setToolTip(const QString& title, const QString& text);
    void setActive(bool active);

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);
    // The host's xdg-activation token for the click it is about to send
    // (GNOME's AppIndicator extension sends one before each Activate): kept
    // for the window that the click brings up. A token longer than any
    // compositor makes is not kept.
    void ProvideXdgActivationToken(const QString& token);

signals:
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

public:
    // What the owner does when the host asks for the item's action or its menu.
    void setActivateHandler(std::function<void()> handler) { m_onActivate = std::move(handler); }
    void setContextMenuHandler(std::function<void(const QPoint&)> handler) {
        m_onContextMenu = std::move(handler);
    }
    // The token the host gave for its latest click, once: empty when none came since.
    QString takeActivationToken() { return std::exchange(m_activationToken, QString()); }
    static constexpr qsizetype kActivationTokenMax = 4096;

private:
    std::function<void()> m_onActivate;
    std::function<void(const QPoint&)> m_onContextMenu;
    QString m_id;
    QString m_title;
    QDBusObjectPath m_menu;
    QString m_toolTipTitle;
    QString m_toolTipText;
    QString m_activationToken;
    StatusNotifierPixmaps m_pixmaps;
    bool m_active = true;
};

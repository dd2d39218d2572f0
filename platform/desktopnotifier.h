#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

// Desktop notifications through org.freedesktop.Notifications on the session
// bus (GNOME Shell, xfce4-notifyd, dunst, KDE Plasma, ...). Every call is
// asynchronous: the program never waits for the notification service, so a
// slow or hanging one cannot hold up the print server's calls. Each
// notification replaces the program's previous one; one asked for while the
// previous call is still unanswered waits for its id, and only the latest
// such one is sent.
class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Shows a notification with the image as its icon; summary and body are
    // plain text (markup in them is shown as written). A critical one stays
    // until the user closes it, where the service does so.
    void notify(const QString& summary, const QString& body, const QImage& icon, bool critical);

signals:
    // The notification service could not be reached (none runs, or it
    // failed); reason is the bus's error text. Emitted once per run, for the
    // first failure.
    void unavailable(const QString& reason);

private:
    struct Request {
        QString summary;
        QString body;
        QImage icon;
        bool critical;
    };
    void send(const Request& request);

    QDBusConnection m_bus;
    quint32 m_lastId = 0;   // the service's id of the program's latest notification
    bool m_waiting = false; // a call is out, its id not yet known
    std::optional<Request> m_next;
    bool m_toldUnavailable = false;
};

#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Whether an XEmbed tray runs on the X display: the owner of the selection
// _NET_SYSTEM_TRAY_S<screen>, which a tray takes when it starts. The X server
// reports every change of its owner (XFixes selection notify), so the program
// learns of a tray that comes or goes without asking again. Outside X11 no
// tray is ever present.
class XEmbedTrayWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit XEmbedTrayWatch(QObject* parent = nullptr);
    ~XEmbedTrayWatch() override;

    bool isTrayPresent() const { return m_present; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void trayPresenceChanged(bool present);

private:
    void setPresent(bool present);

    quint32 m_selection = 0;        // the atom _NET_SYSTEM_TRAY_S<screen>
    int m_selectionNotifyType = -1; // the response type of XFixes' selection notify
    bool m_present = false;
    bool m_filtering = false;
};

#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

class QLocalSocket;

// The area free of bars on an i3 or sway desktop, asked of the window
// manager over its IPC socket (I3SOCK, SWAYSOCK). Neither tells X clients
// where its bars are (sway's XWayland has no work area at all), so a window
// that places itself would otherwise lie under the bar. The answer comes
// asynchronously; areaChanged() tells when it differs from the last one.
class I3IpcWorkArea : public QObject {
    Q_OBJECT
public:
    explicit I3IpcWorkArea(QObject* parent = nullptr);

    // Whether the session's window manager has such a socket.
    static bool isAvailable();
    // Asks the window manager again (bars come and go); no-op while asking.
    void refresh();
    // The visible workspace's area that holds the point, or an invalid
    // rectangle while none is known.
    QRect areaAt(QPoint point) const;

    // The workspaces' areas out of a GET_WORKSPACES answer's JSON.
    static QList<QRect> visibleAreas(const QByteArray& json);

signals:
    void areaChanged();

private:
    void readAnswer();

    QLocalSocket* m_socket = nullptr;
    QByteArray m_received;
    QList<QRect> m_areas;
    bool m_asking = false;
};

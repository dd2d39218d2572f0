#include "platform/i3ipcworkarea.h"

#include "platform/placement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <climits>
#include <cstring>

namespace {
// i3's IPC: the magic string, the payload's length and the message type as
// 32-bit integers in the machine's byte order, then the payload.
constexpr char kMagic[] = "i3-ipc";
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr qsizetype kHeaderSize = kMagicSize + 8;
constexpr quint32 kGetWorkspaces = 1;
// A desktop's workspace list is a few KiB; a longer answer is no answer.
constexpr quint32 kMaxAnswer = 1024 * 1024;

QString socketPath() {
    const QString sway = qEnvironmentVariable("SWAYSOCK");
    return sway.isEmpty() ? qEnvironmentVariable("I3SOCK") : sway;
}
} // namespace

I3IpcWorkArea::I3IpcWorkArea(QObject* parent) : QObject(parent) {
    if (!isAvailable())
        return;
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &I3IpcWorkArea::readAnswer);
    connect(m_socket, &QLocalSocket::connected, this, [this] {
        QByteArray request(kMagic, kMagicSize);
        const quint32 header[2] = {0, kGetWorkspaces};
        request.append(reinterpret_cast<const char*>(header), sizeof(header));
        m_socket->write(request);
    });
    const auto stopAsking = [this] {
        m_asking = false;
        m_received.clear();
    };
    connect(m_socket, &QLocalSocket::disconnected, this, stopAsking);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this, stopAsking] {
        m_socket->abort();
        stopAsking();
    });
}

bool I3IpcWorkArea::isAvailable() {
    return !socketPath().isEmpty();
}

void I3IpcWorkArea::refresh() {
    if (!m_socket || m_asking)
        return;
    m_asking = true;
    m_received.clear();
    // One connection per question: the window manager answers and the
    // connection is closed, so nothing stays open between placements.
    m_socket->connectToServer(socketPath());
}

void I3IpcWorkArea::readAnswer() {
    m_received += m_socket->readAll();
    if (m_received.size() < kHeaderSize)
        return;
    quint32 header[2];
    std::memcpy(header, m_received.constData() + kMagicSize, sizeof(header));
    if (!m_received.startsWith(kMagic) || header[0] > kMaxAnswer || header[1] != kGetWorkspaces) {
        m_socket->abort();
        return;
    }
    if (m_received.size() < kHeaderSize + qsizetype(header[0]))
        return;
    const QList<QRect> areas = visibleAreas(m_received.mid(kHeaderSize, header[0]));
    m_socket->disconnectFromServer();
    if (areas != m_areas) {
        m_areas = areas;
        emit areaChanged();
    }
}

QList<QRect> I3IpcWorkArea::visibleAreas(const QByteArray& json) {
    QList<QRect> areas;
    const QJsonArray workspaces = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& workspace : workspaces) {
        if (!workspace[QLatin1String("visible")].toBool())
            continue;
        const QJsonValue rect = workspace[QLatin1String("rect")];
        const QRect area(rect[QLatin1String("x")].toInt(), rect[QLatin1String("y")].toInt(),
                         rect[QLatin1String("width")].toInt(), rect[QLatin1String("height")].toInt());
        if (area.isValid())
            areas << area;
    }
    return areas;
}

QRect I3IpcWorkArea::areaAt(QPoint point) const {
    for (const QRect& area : m_areas) {
        if (area.contains(point))
            return area;
    }
    // A place on a bar lies in no workspace: the area of its output's, the
    // one nearest to it, holds it.
    QRect nearest;
    int best = INT_MAX;
    for (const QRect& area : m_areas) {
        const int distance = (keptInsideArea(point, area) - point).manhattanLength();
        if (distance < best) {
            best = distance;
            nearest = area;
        }
    }
    return nearest;
}

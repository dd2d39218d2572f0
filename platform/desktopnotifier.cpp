/*
 * Keeps at most one Notify call under way. A request goes out at once or, while an answer is
 * pending, into a single slot that a newer one overwrites; the answer, good or bad, empties the
 * slot. Three quick requests A, B and C thus send A and then C, which carries the id returned for
 * A.
 */
#include "platform/desktopnotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The image as the image-data hint of freedesktop.org's notification interface (iiibiiay):
// RGBA, 8 bits a channel.
QDBusArgument imageData(const QImage& icon) {
    // The conversion fixes the byte order on every machine. A 22 by 22 icon gives rows of 88 bytes
    // and 1936 bytes in all; QByteArray copies them, so the local image may go.
    const QImage image = icon.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument argument;
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    argument.endStructure();
    return argument;
}
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent), m_bus(QDBusConnection::sessionBus()) {}

void DesktopNotifier::notify(const QString& summary, const QString& body, const QImage& icon, bool critical) {
    Request request{summary, body, icon, critical};
    if (m_waiting) {
        m_next = std::move(request); // sent with the id of the one under way
        return;
    }
    send(request);
}

void DesktopNotifier::send(const Request& request) {
    if (!m_bus.isConnected()) {
        // exchange returns the former value, so only the first failure emits, whether it is found
        // here or in a reply.
        if (!std::exchange(m_toldUnavailable, true))
            emit unavailable(m_bus.lastError().message());
        return;
    }
    QVariantMap hints;
    // The hint must travel as a D-Bus byte, hence uchar rather than int.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(request.critical ? 2 : 1)));
    if (!request.icon.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageData(request.icon)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // Services that read markup in the body (most do) get it escaped; the
    // summary is always plain text on freedesktop.org's notification interface.
    call << QStringLiteral("Bolvander") << m_lastId << QString() << request.summary
         << request.body.toHtmlEscaped() << QStringList() << hints << -1;
    m_waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_waiting = false;
        const QDBusPendingReply<quint32> reply = *watcher;
        if (reply.isError()) {
            if (!std::exchange(m_toldUnavailable, true))
                emit unavailable(reply.error().message());
        } else {
            // After an error the former id is kept and used for the next call.
            m_lastId = reply.value();
        }
        // m_waiting is already false and the slot is emptied before send runs, which sets
        // m_waiting again for the new call.
        if (m_next)
            send(*std::exchange(m_next, std::nullopt));
    });
}

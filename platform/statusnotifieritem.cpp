/*
 * Publishes the program's tray item over D-Bus: the stream operators marshal its structures,
 * statusNotifierPixmaps turns an icon into wire pixels, and the adaptor keeps the state a host
 * reads through its properties. Each setter stores the new state before it emits the matching New
 * signal, so a host that reads back at once gets the new value. Calls from the host run the
 * owner's handlers later, from the event loop.
 */
#include "platform/statusnotifieritem.h"

#include <QDBusMetaType>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QtEndian>

// The field order is the wire format, signature (iiay); operator>> has to read in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.text;
    argument.endStructure();
    return argument;
}

StatusNotifierPixmaps statusNotifierPixmaps(const QIcon& icon) {
    StatusNotifierPixmaps pixmaps;
    for (int size : {16, 22, 24, 32, 48}) {
        // QIcon may return a pixmap of another size, so the second scaling forces exactly size by
        // size; the QRgb reads below rely on the 32-bit format.
        const QImage image =
            icon.pixmap(size, size).toImage().scaled(size, size).convertToFormat(QImage::Format_ARGB32);
        StatusNotifierPixmap pixmap{image.width(), image.height(), QByteArray()};
        pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
        uchar* out = reinterpret_cast<uchar*>(pixmap.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // A QRgb is a native integer, so its bytes may lie reversed in memory: 0x80FF0000 has
            // to go out as 80 FF 00 00.
            for (int x = 0; x < image.width(); ++x, out += 4)
                qToBigEndian<quint32>(line[x], out);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(QObject* parent, const QString& id, const QString& title,
                                                     const QDBusObjectPath& menu)
    : QDBusAbstractAdaptor(parent), m_id(id), m_title(title), m_menu(menu) {
    // QtDBus can marshal the pixmap and tool tip properties only once their types are registered.
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    setAutoRelaySignals(false);
}

StatusNotifierToolTip StatusNotifierItemAdaptor::toolTip() const {
    return StatusNotifierToolTip{QString(), {}, m_toolTipTitle, m_toolTipText.toHtmlEscaped()};
}

void StatusNotifierItemAdaptor::setIcon(const QIcon& icon) {
    m_pixmaps = statusNotifierPixmaps(icon);
    emit NewIcon();
}

void StatusNotifierItemAdaptor::setToolTip(const QString& title, const QString& text) {
    // An unchanged tool tip emits nothing, which spares the host a needless read.
    if (title == m_toolTipTitle && text == m_toolTipText)
        return;
    m_toolTipTitle = title;
    m_toolTipText = text;
    emit NewToolTip();
}

void StatusNotifierItemAdaptor::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    emit NewStatus(status());
}

void StatusNotifierItemAdaptor::Activate(int, int) {
    // Answered now; the action (a modal box) runs from the event loop.
    QTimer::singleShot(0, this, [this] {
        if (m_onActivate)
            m_onActivate();
    });
}

void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {}

void StatusNotifierItemAdaptor::ProvideXdgActivationToken(const QString& token) {
    // An overlong token also clears the one kept before: 4096 characters are kept, 4097 leave it
    // empty.
    m_activationToken = token.size() <= kActivationTokenMax ? token : QString();
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y) {
    QTimer::singleShot(0, this, [this, at = QPoint(x, y)] {
        if (m_onContextMenu)
            m_onContextMenu(at);
    });
}

void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

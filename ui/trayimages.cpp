#include "ui/trayimages.h"

#include <QPainter>
#include <QPixmap>

QIcon builtInTrayIcon(const QColor& colour) {
    // Drawn at each size panels use, so that no size is scaled from another.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(QColor(0xF0, 0xF0, 0xF0));
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal border = size / 16.0;
        painter.setPen(QPen(colour.darker(160), border));
        painter.setBrush(colour);
        const qreal inset = size / 16.0 + border / 2;
        painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor colourFromBgr(quint32 value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

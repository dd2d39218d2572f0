#include "ui/trayimages.h"

#include <QPainter>
#include <QPixmap>

QIcon builtInTrayIcon(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.end();
    return QIcon(pixmap);
}

QColor colourFromBgr(quint32 value) {
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

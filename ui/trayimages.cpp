/*
 * Paints the tray images in code and converts colour values. Each size gets its own pixmap, with
 * every measure derived from the size, and all of them go into one icon.
 */
#include "ui/trayimages.h"

#include <QPainter>
#include <QPixmap>

QIcon builtInTrayIcon(CreditLevel level) {
    static const QColor kColours[] = {QColor(0x00, 0xA0, 0x00), QColor(0xF0, 0xD0, 0x00),
                                      QColor(0xE0, 0x00, 0x00)};
    // The colours stand in the order of CreditLevel: Ok, Low, then the used-up level.
    const QColor colour = kColours[int(level)];
    const QColor ground(0xF0, 0xF0, 0xF0);
    // Drawn at each size panels use, so that no size is scaled from another.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(ground);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal border = size / 16.0;
        painter.setPen(QPen(colour.darker(160), border));
        painter.setBrush(colour);
        // The pen straddles the disc's edge, so half its width is added to the margin. At 16
        // pixels the border is 1, the inset 1.5 and the disc 13 wide; the ring's outer edge lies 1
        // pixel inside the image.
        const qreal inset = size / 16.0 + border / 2;
        const QRectF disc(inset, inset, size - 2 * inset, size - 2 * inset);
        painter.drawEllipse(disc);
        if (level != CreditLevel::Ok) {
            // The mark in the ground's colour, across the disc; the disc's
            // colour stays in its middle, where a glance looks for it.
            const QPointF centre = disc.center();
            const qreal reach = disc.width() * 0.4;
            painter.setPen(QPen(ground, size / 6.0, Qt::SolidLine, Qt::FlatCap));
            if (level == CreditLevel::Low) {
                painter.drawLine(centre - QPointF(reach, 0), centre + QPointF(reach, 0));
            } else {
                // 0.7071 is about 1/√2: the diagonal arms get the same length as the bar's, at 16
                // pixels 5.2 long with d about 3.7.
                const qreal d = reach * 0.7071;
                painter.drawLine(centre - QPointF(d, d), centre + QPointF(d, d));
                painter.drawLine(centre - QPointF(d, -d), centre + QPointF(d, -d));
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            const qreal dot = qMax(1.5, size / 10.0);
            painter.drawEllipse(centre, dot, dot);
        }
        // Painting ends before the icon shares the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor colourFromBgr(quint32 value) {
    // Red sits in the lowest byte: 0x0000D0F0 gives red F0, green D0, blue 00. The top byte is
    // ignored.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

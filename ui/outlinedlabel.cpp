#include "ui/outlinedlabel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// The relative luminance of an sRGB colour (WCAG 2).
double relativeLuminance(const QColor& colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

OutlinedLabel::OutlinedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Bold strokes keep the letters' own colour visible inside their outline.
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

QColor OutlinedLabel::outlineColour(const QColor& text) {
    return contrastRatio(text, Qt::black) >= contrastRatio(text, Qt::white) ? QColor(Qt::black)
                                                                            : QColor(Qt::white);
}

void OutlinedLabel::paintEvent(QPaintEvent*) {
    const QString words = text();
    if (words.isEmpty())
        return;
    // The words as outlines, centred as the label would centre them; the
    // outline is drawn first and the letters over it, so that the outline
    // only widens them and the letters keep their shapes.
    const QFontMetricsF metrics(font());
    const QRectF area = contentsRect();
    const qreal left = area.left() + (area.width() - metrics.horizontalAdvance(words)) / 2;
    const qreal baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    QPainterPath letters;
    letters.addText(QPointF(left, baseline), font(), words);
    const QColor textColour = palette().color(QPalette::WindowText);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(letters, QPen(outlineColour(textColour), 2 * kOutlineWidth, Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(letters, textColour);
}

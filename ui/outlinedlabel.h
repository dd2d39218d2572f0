#pragma once

#include <QColor>
#include <QLabel>

// A one-line label whose words carry an outline: the text in its own colour,
// edged in black or white, whichever stands out more against that colour.
// The words stay readable on any ground: the info window's level colours
// are chosen by the site, and white on the default yellow would be almost
// invisible. The ground and the text colour stay as configured.
class OutlinedLabel final : public QLabel {
public:
    explicit OutlinedLabel(QWidget* parent = nullptr);

    // The outline's colour for text of this colour: black or white, whichever
    // has the higher contrast with it (at least 4.58:1 for any colour).
    static QColor outlineColour(const QColor& text);
    // The outline's width beyond the letters' edges, in pixels.
    static constexpr qreal kOutlineWidth = 1.5;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

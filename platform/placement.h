#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a box of the given size with its top-left corner at corner stands once
// moved just as far as needed to lie inside the area (a screen's or a
// workspace's). A box larger than the area keeps to its left and top edges. A
// point is a box of one pixel: it becomes the area's point nearest to it.
QPoint keptInsideArea(QPoint corner, const QRect& area, QSize size = QSize(1, 1));

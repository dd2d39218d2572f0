/*
 * Clamps each axis on its own; the inner max keeps clamp's upper bound from falling below its
 * lower.
 */
#include "platform/placement.h"

#include <algorithm>

QPoint keptInsideArea(QPoint corner, const QRect& area, QSize size) {
    const int x = std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    const int y = std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return {x, y};
}

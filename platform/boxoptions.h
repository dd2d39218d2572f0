#pragma once

#include <QPoint>
#include <QSize>

#include <functional>

// What a box offers and answers, and where it goes: shared by the widget
// boxes and the program's face over them.

// Modal results of the confirmation box.
enum DialogResult : int {
    ResultNone = 0,
    ResultOk = 1,
    ResultCancel = 2,
    ResultYes = 6,
    ResultYesToAll = 10
};

// Buttons of the confirmation box.
enum MessageButton : unsigned { YesButton = 1u << 0, CancelButton = 1u << 1, YesToAllButton = 1u << 2 };

// Where a box goes: asked when the box is shown, with the box's own size,
// for the top-left corner of its frame. Empty: centred on the screen.
using BoxPlacement = std::function<QPoint(QSize boxSize)>;

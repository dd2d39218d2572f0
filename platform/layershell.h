#pragma once

#include <QtGlobal>

class QWidget;

// On a Wayland compositor that offers wlr-layer-shell (sway, KDE Plasma,
// Hyprland), makes the window a layer-shell surface: anchored at the corner
// that x and y count from (0 or negative: from the right or bottom edge), that
// far from it, above ordinary windows, never taking the keyboard focus, and
// kept clear of bars that reserve their edge. To be called before the window
// is first shown. Returns false, leaving the window as it is, where the
// program was built without LayerShellQt for Qt 6, does not draw on Wayland,
// or the compositor offers no layer shell.
bool placeOnLayerShell(QWidget* window, qint32 x, qint32 y);

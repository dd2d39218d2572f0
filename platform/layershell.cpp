#include "platform/layershell.h"

#include "platform/displayplatform.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef BOLVANDER_HAVE_LAYERSHELLQT
#include <LayerShellQt/Window>

#include <QMargins>
#include <QWindow>
#endif

bool placeOnLayerShell([[maybe_unused]] QWidget* window, [[maybe_unused]] qint32 x,
                       [[maybe_unused]] qint32 y) {
#ifdef BOLVANDER_HAVE_LAYERSHELLQT
    // LayerShellQt hands out a surface whatever the compositor offers; on one
    // without wlr-layer-shell (weston, GNOME) the window would be neither a
    // layer-shell surface nor placed.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || !waylandLayerShellUsable())
        return false;
    window->winId(); // the platform window must exist, and not be shown yet
    auto* surface = LayerShellQt::Window::get(window->windowHandle());
    if (!surface)
        return false;
    using Surface = LayerShellQt::Window;
    Surface::Anchors anchors;
    QMargins margins;
    if (x > 0) {
        anchors |= Surface::AnchorLeft;
        margins.setLeft(x);
    } else {
        anchors |= Surface::AnchorRight;
        margins.setRight(-x);
    }
    if (y > 0) {
        anchors |= Surface::AnchorTop;
        margins.setTop(y);
    } else {
        anchors |= Surface::AnchorBottom;
        margins.setBottom(-y);
    }
    surface->setAnchors(anchors);
    surface->setMargins(margins);
    surface->setLayer(Surface::LayerTop);
    // Zone 0: the surface claims no edge of its own, and the compositor keeps
    // it out of the edges that bars reserve (waybar's, for one).
    surface->setExclusiveZone(0);
    surface->setKeyboardInteractivity(Surface::KeyboardInteractivityNone);
    surface->setScope(QStringLiteral("bolvander-info"));
    return true;
#else
    return false;
#endif
}

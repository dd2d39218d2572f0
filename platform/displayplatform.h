#pragma once

#include <QByteArray>

#include <functional>

class QString;
class QWidget;

// Chooses Qt's display platform; to be called before the application object
// exists. X11 (through XWayland in a Wayland session) is preferred whenever an
// X server is named, since only there, or on a compositor with a layer shell,
// can the program place its info window and keep it on top; Wayland is used
// natively only without an X server. The other one is always tried next, so
// that a missing platform plugin never ends the program while another
// platform can serve. An administrator's QT_QPA_PLATFORM wins, except that a
// Wayland one (often set for every Qt program of a session) gives way to
// XWayland where the compositor offers no layer shell the program can use.
// Returns what the log is to say once about the choice: why a requested
// Wayland was not used; empty otherwise.
QString chooseDisplayPlatform();

// The decision of chooseDisplayPlatform: the QT_QPA_PLATFORM to use (empty:
// Qt's own default), from the one requested (empty when none is), whether an
// X server and a Wayland compositor are named, and, asked only when it
// matters, whether the compositor offers a layer shell the program can use.
struct DisplayPlatformChoice {
    QByteArray platform;
    bool waylandDeclined = false; // a requested Wayland gave way to XWayland
};
DisplayPlatformChoice decideDisplayPlatform(const QByteArray& requested, bool xServer, bool waylandServer,
                                            const std::function<bool()>& layerShellUsable);

// Whether the program, built with LayerShellQt, finds the wlr-layer-shell
// protocol on the Wayland compositor the session names; the compositor is
// asked once, the first time, and the answer kept for the run.
bool waylandLayerShellUsable();

// Whether the program draws on X11 inside a Wayland session (XWayland). There
// the compositor's X11 window manager may place and stack windows by its own
// rules (weston's does), whatever position the program asks for.
bool isXWaylandSession();

// Lets the next window that asks to be activated present the token that a
// host (a panel) gave for the user's click, so that a compositor which
// brings windows forward only for such a token shows it in front. On Wayland
// Qt's platform plugin takes the token from XDG_ACTIVATION_TOKEN when a window
// is activated; on X11 and elsewhere the token is not needed and is ignored.
void offerActivationToken(const QString& token);

// Makes a top-level window one that no window manager hands the keyboard
// focus, on X11: besides the input hint that Qt::WindowDoesNotAcceptFocus
// clears, the window leaves WM_TAKE_FOCUS out of its WM_PROTOCOLS (ICCCM's
// "no input" model). Qt lists WM_TAKE_FOCUS for every window; a window
// manager such as xfwm4 then "focuses" a newly mapped window by sending it
// WM_TAKE_FOCUS, which Qt does not act on, and the keyboard is left on the
// manager's own placeholder window, where every key the user types is lost.
// To be called before each show: it creates the native window if need be.
// Elsewhere than on X11 nothing happens.
void keepOutOfKeyboardFocus(QWidget* window);

#pragma once

// Chooses Qt's display platform; to be called before the application object
// exists. An administrator's QT_QPA_PLATFORM wins. Otherwise X11 (through
// XWayland in a Wayland session) is preferred whenever an X server is named,
// since only there can the program place its info window and boxes and keep
// them on top; Wayland is used natively only without one. The other one is
// always tried next, so that a missing platform plugin never ends the program
// while another platform can serve.
void chooseDisplayPlatform();

// Whether the program draws on X11 inside a Wayland session (XWayland). There
// the compositor's X11 window manager may place and stack windows by its own
// rules (weston's does), whatever position the program asks for.
bool isXWaylandSession();

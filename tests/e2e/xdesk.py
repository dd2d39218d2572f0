"""Helpers for driving the program under Xvfb as a person would, with xdotool."""

import ctypes
import os
import re
import subprocess
import time

ARTIFACTS = os.environ.get("BOLVANDER_ARTIFACTS", os.path.join(os.path.dirname(__file__), "artifacts"))


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout


def visible_windows(name):
    """The visible windows with that title, leaving out the frames that GNOME's window manager draws
    as windows of a process of its own (mutter-x11-frames) with the framed window's title."""
    windows = xdotool("search", "--onlyvisible", "--name", name).split()
    if len(windows) < 2:
        return windows
    frames = set(xdotool("search", "--class", "^mutter-x11-frames$").split())
    return [w for w in windows if w not in frames]


def geometry(window):
    out = xdotool("getwindowgeometry", window)
    pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
    size = re.search(r"Geometry: (\d+)x(\d+)", out)
    return (int(pos.group(1)), int(pos.group(2)), int(size.group(1)), int(size.group(2)))


def on_screen(window):
    """Where the window is on the screen, (x, y, width, height), as the X server says; xdotool's
    position is off for a window in a frame of another client (GNOME's)."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=20).stdout
    values = [int(re.search(r"%s:\s+(-?\d+)" % key, info).group(1))
              for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(values)


def wait_window(name, min_width=100, timeout=15):
    """The visible window with that title that is wider than the info window."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for w in visible_windows(name):
            try:
                if geometry(w)[2] >= min_width:
                    return w
            except (AttributeError, subprocess.SubprocessError):
                pass
        time.sleep(0.1)
    raise AssertionError("no window %r" % name)


def screen_size():
    width, height = xdotool("getdisplaygeometry").split()
    return int(width), int(height)


def click(window, x, y):
    left, top, _, _ = geometry(window)
    xdotool("mousemove", "--sync", str(left + x), str(top + y))
    xdotool("click", "1")


def root_property(name):
    """A property of the root window as xprop prints it; empty when the root has none."""
    return subprocess.run(["xprop", "-root", name], capture_output=True, text=True, timeout=20).stdout


def click_data_entry_ok(dialog):
    """Clicks the data-entry dialog's OK button, which stands at the dialog's top right (75 x 25 at
    the usual font, 8 px from the top and 5 px from the right edge, growing leftwards and down with
    a larger font or when long prompts widen the dialog)."""
    width = geometry(dialog)[2]
    click(dialog, width - 5 - 37, 8 + 12)


def focus_and_type(window, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "30", text)


def key(window, *keys):
    xdotool("windowfocus", "--sync", window)
    xdotool("key", *keys)


def pixel(x, y):
    """The colour of the screen at (x, y) as "#rrggbb"."""
    out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         capture_output=True, text=True, timeout=30).stdout
    return re.search(r"#([0-9A-Fa-f]{6})", out).group(0).lower()


def screenshot(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name)
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return path


def window_tree():
    """The window tree of the display as xwininfo lists it."""
    return subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=20).stdout


def answer_with_return(window, thread, result):
    """Presses Return on the box and waits for the print server's call it answered; returns the call's
    result, having raised if the call failed."""
    key(window, "Return")
    thread.join(15)
    if "error" in result:
        raise AssertionError("the call failed: %r" % result["error"])
    return result["value"]


class _KeyEvent(ctypes.Structure):
    """Xlib's XKeyEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]


class _Event(ctypes.Union):
    """Xlib's XEvent, as far as keys go (it is 24 longs in all)."""
    _fields_ = [("key", _KeyEvent), ("pad", ctypes.c_long * 24)]


def _xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    x11.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_ulong]
    x11.XUngrabPointer.argtypes = x11.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("no X display")
    return x11, display


_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)


def send_key(window, key):
    """The key pressed and let go in the window itself (XSendEvent), past any grab that keeps the
    keyboard from it; xdotool would take the way of a real key for a window that has the focus. A window
    that goes away meanwhile is no error."""
    x11, display = _xlib()
    x11.XSetErrorHandler(ctypes.cast(_IGNORE_X_ERRORS, ctypes.c_void_p))
    event = _Event()
    event.key.display = display
    event.key.window = int(window)
    event.key.root = x11.XDefaultRootWindow(display)
    event.key.keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
    event.key.same_screen = 1
    for kind, mask in ((2, 1), (3, 2)):  # KeyPress with KeyPressMask, KeyRelease with KeyReleaseMask
        event.key.type = kind
        x11.XSendEvent(display, int(window), 1, mask, ctypes.byref(event))
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def grabs_held():
    """Whether another client holds the pointer and the keyboard in an active grab, as (pointer,
    keyboard): the grab is tried for a moment and let go again."""
    x11, display = _xlib()
    root = x11.XDefaultRootWindow(display)
    # GrabModeAsync = 1, CurrentTime = 0, GrabSuccess = 0
    pointer = x11.XGrabPointer(display, root, 0, 0, 1, 1, 0, 0, 0)
    if pointer == 0:
        x11.XUngrabPointer(display, 0)
    keyboard = x11.XGrabKeyboard(display, root, 0, 1, 1, 0)
    if keyboard == 0:
        x11.XUngrabKeyboard(display, 0)
    x11.XCloseDisplay(display)
    return pointer != 0, keyboard != 0

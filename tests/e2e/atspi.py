"""The program's windows as a screen reader meets them: a private session bus with its own accessibility
bus (at-spi-bus-launcher), under Openbox where it is installed, read with pyatspi as Orca reads them."""

import os
import shutil
import sys
import threading
import unittest

import hosts
from harness import wait_for

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

pyatspi = None  # imported once the private session bus is there: it connects on import

# What the program needs to be read: Qt's accessibility bridge on (as when a screen reader runs).
PROGRAM_ENV = {"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


def start_desktop():
    """A desktop with the accessibility bus, pyatspi connected to it; raises SkipTest without pyatspi."""
    global pyatspi
    desktop = hosts.Desktop()
    try:
        if shutil.which("openbox"):
            hosts.start_window_manager(desktop, ["openbox", "--sm-disable"], "openbox.log")
        desktop.start([BUS_LAUNCHER, "--launch-immediately"], log="at-spi.log")
        if not wait_for(lambda: "org.a11y.Bus" in desktop.run(
                ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"]).stdout, timeout=15):
            raise AssertionError("the accessibility bus did not start:\n" + desktop.log("at-spi.log"))
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        try:
            import pyatspi as module
        except ImportError:
            raise unittest.SkipTest("needs python3-pyatspi for %s (scripts/install-deps.sh --tests)"
                                    % sys.executable)
        pyatspi = module
    except BaseException:
        desktop.stop()
        raise
    return desktop


def program_env(desktop):
    return dict(PROGRAM_ENV, DBUS_SESSION_BUS_ADDRESS=desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                XDG_RUNTIME_DIR=desktop.runtime)


def call_in_background(call):
    result = {}

    def run():
        try:
            result["value"] = call()
        except Exception as error:  # noqa: BLE001 - reported by the test's assertion
            result["error"] = error
    thread = threading.Thread(target=run)
    thread.start()
    return thread, result


def walk(node):
    """The node and everything below it, as a screen reader's review goes through a window."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def role(node):
    """The node's role by pyatspi's fixed names: AT-SPI's own names changed between releases (2.56
    calls a push button "button"), while the role a screen reader announces did not."""
    return pyatspi.ROLE_NAMES.get(node.getRole(), node.getRoleName())


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def focused_in(window):
    """The control with the keyboard focus: the innermost node that says it is focused (a button row
    whose focus goes on to a button says so too)."""
    focused = [node for node in walk(window) if node.getState().contains(pyatspi.STATE_FOCUSED)]
    return focused[-1] if focused and focused[-1] is not window else None


def left_edge(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x


def application(test, program):
    """The program's node on the accessibility bus, found by its process."""
    found = []

    def registered():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == program.proc.pid:
                    found[:] = [app]
                    return True
            except Exception:  # noqa: BLE001 - an application that just went away
                pass
        return False
    test.assertTrue(wait_for(registered, timeout=15), "the program is not on the accessibility bus")
    return found[0]


def window(test, program, wanted_role, name=None, timeout=15):
    """The program's top-level window of that role (and name), once a screen reader can see it."""
    found = []

    def there():
        app = application(test, program)
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and role(w) == wanted_role and (name is None or w.name == name) and showing(w):
                found[:] = [w]
                return True
        return False
    test.assertTrue(wait_for(there, timeout=timeout), "no %s %r among %s" % (
        wanted_role, name, [(role(w), w.name) for w in walk(application(test, program)) if w is not None][:40]))
    return found[0]

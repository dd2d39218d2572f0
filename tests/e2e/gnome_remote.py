"""A person at GNOME Shell's screen on Wayland, for a test: takes the shell's screenshots and moves the
pointer, clicks and types through a Mutter remote-desktop session, each on a line read from stdin
("shot PATH", "move DX DY", "click CODE TIMES", "key KEYSYM", "windows"), answered with a line "ok"
(after "windows": "ok" and the shell's windows as JSON, their titles, sizes and which has the focus) or
"error ...". It owns the bus names whose owners the shell lets take screenshots (org.gnome.Screenshot)
and list its windows (the GNOME portal's). Runs with Debian's python3, for which python3-gi is built."""

import json
import sys
import time

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(dest, path, interface, method, signature=None, args=None, reply=None):
    return bus.call_sync(dest, path, interface, method, GLib.Variant(signature, args) if signature else None,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 20000, None)


def session_call(method, signature, args):
    call("org.gnome.Mutter.RemoteDesktop", session, "org.gnome.Mutter.RemoteDesktop.Session", method,
         signature, args)


DO_NOT_QUEUE = 4
for name in ("org.gnome.Screenshot", "org.freedesktop.impl.portal.desktop.gnome"):
    owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName", "(su)",
                 (name, DO_NOT_QUEUE), "(u)").unpack()[0]
    if owned != 1:
        sys.exit(name + " has another owner")
session = call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
               "CreateSession", reply="(o)").unpack()[0]
session_call("Start", None, None)
print("ok", flush=True)

for line in sys.stdin:
    command, *args = line.split()
    try:
        if command == "shot":
            done, _ = call("org.gnome.Shell", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot", "Screenshot",
                           "(bbs)", (False, False, args[0]), "(bs)").unpack()
            if not done:
                raise RuntimeError("the shell took no screenshot")
        elif command == "move":
            session_call("NotifyPointerMotionRelative", "(dd)", (float(args[0]), float(args[1])))
        elif command == "click":  # TIMES clicks in a row, as quick as a person's double click
            for i in range(int(args[1])):
                if i:
                    time.sleep(0.08)
                session_call("NotifyPointerButton", "(ib)", (int(args[0]), True))
                time.sleep(0.03)
                session_call("NotifyPointerButton", "(ib)", (int(args[0]), False))
        elif command == "key":
            session_call("NotifyKeyboardKeysym", "(ub)", (int(args[0], 0), args[1] == "1"))
        elif command == "windows":
            windows = call("org.gnome.Shell", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
                           "GetWindows", reply="(a{ta{sv}})").unpack()[0]
            print("ok", json.dumps([{key: window.get(key) for key in ("title", "has-focus", "width", "height")}
                                    for window in windows.values()]), flush=True)
            continue
        else:
            raise RuntimeError("unknown command " + command)
        print("ok", flush=True)
    except (GLib.Error, RuntimeError, ValueError, IndexError) as error:
        print("error", str(error).replace("\n", " "), flush=True)

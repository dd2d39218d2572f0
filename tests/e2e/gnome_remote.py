"""A person at GNOME Shell's screen on Wayland, for a test: takes the shell's screenshots and moves the
pointer, clicks and types through a Mutter remote-desktop session, each on a line read from stdin
("shot PATH", "move DX DY", "button CODE 1|0", "key KEYSYM"), answered with a line "ok" or "error ...".
It owns the bus name org.gnome.Screenshot, whose owner the shell lets take screenshots. Runs with
Debian's python3, for which python3-gi is built."""

import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(dest, path, interface, method, signature=None, args=None, reply=None):
    return bus.call_sync(dest, path, interface, method, GLib.Variant(signature, args) if signature else None,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 20000, None)


def session_call(method, signature, args):
    call("org.gnome.Mutter.RemoteDesktop", session, "org.gnome.Mutter.RemoteDesktop.Session", method,
         signature, args)


DO_NOT_QUEUE = 4
owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName", "(su)",
             ("org.gnome.Screenshot", DO_NOT_QUEUE), "(u)").unpack()[0]
if owned != 1:
    sys.exit("org.gnome.Screenshot has another owner")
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
        elif command == "button":
            session_call("NotifyPointerButton", "(ib)", (int(args[0]), args[1] == "1"))
        elif command == "key":
            session_call("NotifyKeyboardKeysym", "(ub)", (int(args[0], 0), args[1] == "1"))
        else:
            raise RuntimeError("unknown command " + command)
        print("ok", flush=True)
    except (GLib.Error, RuntimeError, ValueError, IndexError) as error:
        print("error", str(error).replace("\n", " "), flush=True)

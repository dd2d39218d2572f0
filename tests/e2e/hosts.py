"""Real tray hosts started headless for a test: each on a private session bus of its own (and a private
system bus where the host wants one), with its own home, so nothing of the machine's desktop is used."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import xmlrpc.client

import xdesk
from harness import Program, config, free_port, wait_for

SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
"""


class Desktop:
    """A private session: home, runtime folder, session bus and (on request) a system bus. env is the
    environment for everything started in it; start() runs a process there that stop() ends."""

    def __init__(self, system_bus=False, user=None):
        self.dir = tempfile.mkdtemp(prefix="bolvander-desktop-")
        os.chmod(self.dir, 0o755)
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.processes = []
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("DBUS_", "XDG_", "WAYLAND_", "GNOME_", "SWAYSOCK"))}
        self.env.update({"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                         "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                         "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
                         "XDG_DATA_HOME": os.path.join(self.home, ".local/share"), "NO_AT_BRIDGE": "1"})
        self.user = user
        if user:
            for path in (self.home, self.runtime):
                shutil.chown(path, user, user)
        if system_bus:
            socket = os.path.join(self.dir, "system_bus_socket")
            config = os.path.join(self.dir, "system.conf")
            with open(config, "w") as f:
                f.write(SYSTEM_BUS_CONFIG % socket)
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._bus(["--config-file", config])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._bus(["--session"])

    def _bus(self, args):
        bus = self.start(["dbus-daemon", "--nofork", "--print-address=1", *args], stdout=subprocess.PIPE)
        return bus.stdout.readline().decode().strip()

    def command(self, args):
        if self.user:
            return ["runuser", "-u", self.user, "--", "env", *["%s=%s" % kv for kv in self.env.items()], *args]
        return args

    def start(self, args, log=None, stdout=None, env=None):
        out = open(os.path.join(self.dir, log), "wb") if log else subprocess.DEVNULL
        process = subprocess.Popen(self.command(args), env=dict(self.env, **(env or {})),
                                   stdout=stdout if stdout is not None else out,
                                   stderr=out, start_new_session=True)
        self.processes.append(process)
        return process

    def run(self, args, timeout=20):
        return subprocess.run(self.command(args), env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def end(self, process):
        if process.poll() is None:
            try:
                os.killpg(process.pid, 15)
            except ProcessLookupError:
                pass
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, 9)
                process.wait(5)

    def stop(self):
        for process in reversed(self.processes):
            self.end(process)
        shutil.rmtree(self.dir, ignore_errors=True)

    # What the StatusNotifierWatcher on the session bus says.
    def watcher_property(self, name):
        out = self.run(["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                        "--object-path", "/StatusNotifierWatcher", "--method",
                        "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher", name])
        return out.stdout if out.returncode == 0 else None

    def watcher_items(self):
        """The items the watcher lists, or None while no watcher runs."""
        out = self.watcher_property("RegisteredStatusNotifierItems")
        return None if out is None else re.findall(r"'([^']*)'", out)

    def has_watcher(self):
        return self.watcher_items() is not None


def program_items(desktop, program):
    """The watcher's entries that are the program's item."""
    pid = str(program.proc.pid)
    items = desktop.watcher_items() or []
    # An entry is a bus name, alone or followed by the object path (after '@' on GNOME).
    names = set(re.split(r"[@/]", item)[0] for item in items)
    mine = set()
    for name in names:
        out = desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                           "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.GetConnectionUnixProcessID", name])
        if re.search(r"\b%s\b" % pid, out.stdout):
            mine.add(name)
    return [item for item in items if re.split(r"[@/]", item)[0] in mine]


def item_property(desktop, program, name):
    """A property of the program's item as a host reads it, in gdbus's notation; None while no item."""
    items = program_items(desktop, program)
    if not items:
        return None
    out = desktop.run(["gdbus", "call", "--session", "--dest", re.split(r"[@/]", items[0])[0], "--object-path",
                       "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get",
                       "org.kde.StatusNotifierItem", name])
    return out.stdout.strip() if out.returncode == 0 else None


def item_tool_tip(desktop, program):
    """The title and text of the item's ToolTip property, or None."""
    value = item_property(desktop, program, "ToolTip")
    match = value and re.search(r"'((?:[^'\\]|\\.)*)', '((?:[^'\\]|\\.)*)'\)>", value)
    return (match.group(1), match.group(2)) if match else None


def credit_boxes():
    """The program's boxes on the X screen: its windows titled "Bolvander" wider than the info window."""
    boxes = []
    for window in xdesk.visible_windows("^Bolvander$"):
        try:
            if xdesk.geometry(window)[2] >= 100:
                boxes.append(window)
        except (AttributeError, subprocess.SubprocessError):
            pass
    return boxes


def screenshot_pixels(name, region=None):
    """A screenshot of the X display saved as name in the artifacts folder, and its pixels as
    (width, height, rgb bytes) of region (x, y, w, h) or the whole screen. xwd reads what a
    compositing shell shows."""
    os.makedirs(xdesk.ARTIFACTS, exist_ok=True)
    # xwd fails now and then with an X error when a window goes away during the grab
    # (a program just ended); the next grab sees the screen without it.
    for attempt in range(3):
        grab = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=30)
        if grab.returncode == 0 or attempt == 2:
            break
        time.sleep(0.3)
    grab.check_returncode()
    dump = grab.stdout
    subprocess.run(["convert", "xwd:-", os.path.join(xdesk.ARTIFACTS, name)], input=dump, check=True, timeout=30)
    fields = struct.unpack(">25I", dump[:100])
    header_size, width, height, byte_order = fields[0], fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
    step = bits_per_pixel // 8
    if step not in (3, 4):
        raise AssertionError("xwd gave %d bits per pixel" % bits_per_pixel)
    data = dump[header_size + 12 * ncolors:]
    x0, y0, w, h = region or (0, 0, width, height)
    rgb = bytearray()
    for y in range(y0, min(y0 + h, height)):
        line = data[y * bytes_per_line:(y + 1) * bytes_per_line]
        for x in range(x0, min(x0 + w, width)):
            pixel = line[step * x:step * x + step]
            rgb += bytes((pixel[2], pixel[1], pixel[0]) if byte_order == 0 else pixel[-3:])
    return w, h, bytes(rgb)


def find_colour(pixels, colour, tolerance=40):
    """The centre (x, y) of the pixels close to colour (r, g, b), or None."""
    width, _, data = pixels
    r0, g0, b0 = colour
    xs, ys = [], []
    for i in range(0, len(data) - 2, 3):
        if abs(data[i] - r0) + abs(data[i + 1] - g0) + abs(data[i + 2] - b0) <= tolerance:
            xs.append((i // 3) % width)
            ys.append((i // 3) // width)
    return (sum(xs) // len(xs), sum(ys) // len(ys)) if xs else None


def colour_box(pixels, colour, tolerance=40):
    """The bounding box (x, y, width, height) of the pixels close to colour (r, g, b), or None."""
    width, _, data = pixels
    r0, g0, b0 = colour
    found = [i // 3 for i in range(0, len(data) - 2, 3)
             if abs(data[i] - r0) + abs(data[i + 1] - g0) + abs(data[i + 2] - b0) <= tolerance]
    if not found:
        return None
    xs, ys = [i % width for i in found], [i // width for i in found]
    return min(xs), min(ys), max(xs) + 1 - min(xs), max(ys) + 1 - min(ys)


def count_colour(pixels, colour, tolerance=40):
    """How many pixels are close to colour (r, g, b)."""
    _, _, data = pixels
    r0, g0, b0 = colour
    count = 0
    for i in range(0, len(data) - 2, 3):
        if abs(data[i] - r0) + abs(data[i + 1] - g0) + abs(data[i + 2] - b0) <= tolerance:
            count += 1
    return count


LEVEL_COLOURS = {"ok": (0x00, 0xA0, 0x00), "low": (0xF0, 0xD0, 0x00), "used up": (0xE0, 0x00, 0x00)}
# The balance file's credit and the threshold that give each level.
LEVEL_BALANCES = {"ok": "5,00", "low": "1,50", "used up": "0,00"}
LOW_THRESHOLD = "poorman=2,00"
# The item's tool tip at each level: the hint, and the credit box's words on one line.
LEVEL_TOOL_TIPS = {"ok": ("DruckQuota  OK", "Ihr Druckkontingent beträgt: 5.00 Guthabeneinheiten"),
                   "low": ("DruckQuota Gering", "Ihr Druckkontingent beträgt: 1.50 Guthabeneinheiten"),
                   "used up": ("DruckQuota  ausgeschöpft", "Ihr Druckkontingent beträgt: 0.00 Guthabeneinheiten")}
# The program's waits on the hosts: the start-up tick after 0.5 s, then 1.5 s for the host to show the
# item; TRAY_DECISION seconds after its start the program has decided whether a tray shows its credit.
HOST_TIMINGS = "startupTick=500,trayWait=1500"
TRAY_DECISION = 2.0


def wait_past_tray_decision(program):
    """Waits until the program has decided whether a tray shows the credit (it logs only the case
    without one), with a margin for a loaded machine."""
    time.sleep(max(0.0, program.started + TRAY_DECISION + 1.0 - time.monotonic()))


def start_program(test, desktop, level, port=None, info="Info=0"):
    """The program on the desktop's display and session bus, with the level's balance and the info
    window's setting (Info=0 unless told)."""
    program = Program(config(port or free_port(), extra_programm="Balance Datei={dir}/saldo.txt\n" + LOW_THRESHOLD,
                             desktop=info),
                      env={"QT_QPA_PLATFORM": "xcb",
                           "DBUS_SESSION_BUS_ADDRESS": desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                           "XDG_RUNTIME_DIR": desktop.runtime},
                      timings=HOST_TIMINGS)
    program.write("saldo.txt", "Account balance : %s\nTotal paid : 1\n" % LEVEL_BALANCES[level])
    test.addCleanup(program.stop)
    program.start()
    return program


def message_in_background(port, text):
    """Sends a showDialog message from a thread; returns the thread and where its answer or error lands."""
    result = {}

    def call():
        try:
            result["value"] = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).showDialog(
                xmlrpc.client.Binary(text.encode()), False)
        except Exception as error:  # noqa: BLE001 - reported by the caller's assertion
            result["error"] = error
    thread = threading.Thread(target=call)
    thread.start()
    return thread, result


def wait_gone(predicate, timeout=10):
    return wait_for(lambda: not predicate(), timeout=timeout)


def settle(seconds):
    time.sleep(seconds)


XFCE_PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def start_xfce_panel(desktop):
    """xfce4-panel at the top of the screen with its Status Tray alone, configured through xfconf (which the
    session bus starts on demand); returns the panel's process once its StatusNotifierWatcher runs."""
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "xfce4/xfconf/xfce-perchannel-xml")
    path = os.path.join(folder, "xfce4-panel.xml")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        with open(path, "w") as f:
            f.write(XFCE_PANEL_CONFIG)
        if desktop.user:
            subprocess.run(["chown", "-R", "%s:%s" % (desktop.user, desktop.user), desktop.home], check=True)
    panel = desktop.start(["xfce4-panel", "--disable-wm-check"], log="panel.log")
    if not wait_for(desktop.has_watcher, timeout=20):
        raise AssertionError("xfce4-panel's status tray did not start:\n" + desktop.log("panel.log")[-3000:])
    return panel


GNOME_EXTENSION = "ubuntu-appindicators@ubuntu.com"


def start_gnome_shell(desktop, extension=True):
    """GNOME Shell as the X11 compositor and window manager (the desktop needs a system bus), with its
    AppIndicator extension or without it; returns once the shell has started and left its overview."""
    for key, value in (("enabled-extensions", "['%s']" % GNOME_EXTENSION if extension else "[]"),
                       ("disable-user-extensions", "false"),
                       ("welcome-dialog-last-shown-version", "'999'")):
        if desktop.run(["gsettings", "set", "org.gnome.shell", key, value]).returncode != 0:
            raise AssertionError("gsettings could not set %s" % key)
    desktop.start(["gnome-shell", "--x11", "--replace", "--sm-disable"], log="shell.log")
    if not wait_for(lambda: "GNOME Shell started" in desktop.log("shell.log"), timeout=60):
        raise AssertionError("GNOME Shell did not start:\n" + desktop.log("shell.log")[-3000:])
    if extension and not wait_for(desktop.has_watcher, timeout=20):
        raise AssertionError("the AppIndicator extension's watcher did not start")
    # The shell starts in its overview, where the keyboard goes to its search field; a user
    # leaves it before doing anything else.
    time.sleep(1)
    xdesk.xdotool("key", "Escape")


def start_window_manager(desktop, args, log):
    """An X11 window manager; returns once it has announced itself on the root window (a property
    that a manager before it left behind is taken away first)."""
    subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, timeout=20)
    desktop.start(args, log=log)
    if not wait_for(lambda: "window id" in xdesk.root_property("_NET_SUPPORTING_WM_CHECK"), timeout=15):
        raise AssertionError("%s did not start:\n%s" % (args[0], desktop.log(log)[-3000:]))


# The X11 window managers a keyboard user may meet, each started on the desktop (which must have a
# system bus for GNOME Shell), returning once it manages windows.
X11_WINDOW_MANAGERS = {
    "openbox": lambda desktop: start_window_manager(desktop, ["openbox", "--sm-disable"], "openbox.log"),
    "xfwm4": lambda desktop: start_window_manager(
        desktop, ["xfwm4", "--compositor=off", "--sm-client-disable"], "xfwm4.log"),
    "gnome-shell": lambda desktop: start_gnome_shell(desktop, extension=False),
}


TEST_USER = "bolvander-test"


def ensure_test_user():
    """The unprivileged user that runs sway, which refuses root; made on first use (tests run as root)."""
    if subprocess.run(["id", TEST_USER], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", TEST_USER],
                       check=True)
    return TEST_USER


def start_sway(desktop, xwayland=False):
    """sway on its headless backend with waybar as its bar (tray module top right); sets WAYLAND_DISPLAY
    and SWAYSOCK in desktop.env once the bar's StatusNotifierWatcher runs."""
    config = os.path.join(desktop.home, "sway.cfg")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 1280x1024\nxwayland %s\nbar {\n  swaybar_command waybar\n}\n"
                % ("enable" if xwayland else "disable"))
    os.makedirs(os.path.join(desktop.home, ".config/waybar"), exist_ok=True)
    with open(os.path.join(desktop.home, ".config/waybar/config"), "w") as f:
        f.write('{"position": "top", "height": 30, "modules-right": ["tray"], '
                '"tray": {"icon-size": 22, "spacing": 4}}\n')
    if desktop.user:
        subprocess.run(["chown", "-R", "%s:%s" % (desktop.user, desktop.user), desktop.home], check=True)
    desktop.start(["sway", "-c", config], log="sway.log",
                  env={"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"})

    def sockets():
        names = os.listdir(desktop.runtime)
        wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        return (wayland[0], os.path.join(desktop.runtime, ipc[0])) if wayland and ipc else None

    if not wait_for(sockets, timeout=20):
        raise AssertionError("sway did not start:\n" + desktop.log("sway.log")[-3000:])
    desktop.env["WAYLAND_DISPLAY"], desktop.env["SWAYSOCK"] = sockets()
    if not wait_for(desktop.has_watcher, timeout=20):
        raise AssertionError("waybar's tray did not start:\n" + desktop.log("sway.log")[-3000:])


def grim_pixels(desktop, name, region=None):
    """A screenshot of sway's output by grim, saved as name in the artifacts folder, and its pixels as
    (width, height, rgb bytes) of region (x, y, w, h) or the whole output."""
    os.makedirs(xdesk.ARTIFACTS, exist_ok=True)
    ppm = os.path.join(desktop.home, "shot.ppm")
    png = os.path.join(desktop.home, "shot.png")
    for kind, path in (("ppm", ppm), ("png", png)):
        out = desktop.run(["grim", "-t", kind, path])
        if out.returncode != 0:
            raise AssertionError("grim: " + out.stderr)
    shutil.copy(png, os.path.join(xdesk.ARTIFACTS, name))
    with open(ppm, "rb") as f:
        data = f.read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    width, height = int(header.group(1)), int(header.group(2))
    pixels = data[header.end():]
    x0, y0, w, h = region or (0, 0, width, height)
    rgb = b"".join(pixels[3 * (y * width + x0):3 * (y * width + x0 + w)] for y in range(y0, min(y0 + h, height)))
    return w, h, rgb


class VncPointer:
    """Clicks and keys on a Wayland compositor through wayvnc, which serves it on loopback: a small RFB
    client (no authentication, the pointer and key events only). Input that sway's own seat commands and
    wtype did not deliver on the headless backend arrives this way as from a person."""

    def __init__(self, desktop):
        import socket as socket_module
        from harness import free_port
        self.port = free_port()
        desktop.start(["wayvnc", "127.0.0.1", str(self.port)], log="wayvnc.log")

        self.sock = None

        def connect():
            try:
                self.sock = socket_module.create_connection(("127.0.0.1", self.port), timeout=5)
            except OSError:
                pass
            return self.sock is not None
        if not wait_for(connect, timeout=15, step=0.3):
            raise AssertionError("wayvnc did not start:\n" + desktop.log("wayvnc.log")[-2000:])
        self._read(12)
        self.sock.sendall(b"RFB 003.008\n")
        types = self._read(self._read(1)[0])
        if 1 not in types:
            raise AssertionError("wayvnc asks for authentication: %r" % types)
        self.sock.sendall(b"\x01")
        if struct.unpack(">I", self._read(4))[0] != 0:
            raise AssertionError("wayvnc refused the connection")
        self.sock.sendall(b"\x01")  # shared
        init = self._read(24)
        self._read(struct.unpack(">I", init[20:24])[0])

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise AssertionError("wayvnc closed the connection")
            data += chunk
        return data

    def click(self, x, y, times=1, gap=0.08):
        self.sock.sendall(struct.pack(">BBHH", 5, 0, x, y))
        time.sleep(0.1)
        for i in range(times):
            self.sock.sendall(struct.pack(">BBHH", 5, 1, x, y))
            time.sleep(0.03)
            self.sock.sendall(struct.pack(">BBHH", 5, 0, x, y))
            if i + 1 < times:
                time.sleep(gap)

    def key(self, keysym):
        for down in (1, 0):
            self.sock.sendall(struct.pack(">BBxxI", 4, down, keysym))
            time.sleep(0.03)

    def close(self):
        self.sock.close()


RETURN_KEY = 0xFF0D


def sway_windows(desktop, name):
    """sway's windows with that title: (rect, floating) of each, from get_tree."""
    import json
    tree = json.loads(desktop.run(["swaymsg", "-r", "-t", "get_tree"]).stdout)
    found = []

    def walk(node, floating):
        if node.get("name") == name and node.get("type") in ("con", "floating_con"):
            # The place is the container's; the size is the window's own, without the
            # decorations that a toolkit may draw itself (Qt 6.8 does on Wayland).
            rect = dict(node["rect"])
            if node.get("geometry", {}).get("width"):
                rect["width"], rect["height"] = node["geometry"]["width"], node["geometry"]["height"]
            found.append((rect, floating or node.get("floating") in ("user_on", "auto_on")))
        for child in node.get("nodes", []):
            walk(child, floating)
        for child in node.get("floating_nodes", []):
            walk(child, True)
    walk(tree, False)
    return found


def sway_workspace_area(desktop):
    """The rect of sway's focused workspace: the output less what the bar reserves."""
    import json
    for workspace in json.loads(desktop.run(["swaymsg", "-r", "-t", "get_workspaces"]).stdout):
        if workspace.get("focused"):
            return workspace["rect"]
    return None

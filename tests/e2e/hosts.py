"""Real tray hosts started headless for a test: each on a private session bus of its own (and a private
system bus where the host wants one), with its own home, so nothing of the machine's desktop is used."""

import json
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
        # What the desktop's session tells the programs started in it (KDE's XDG_CURRENT_DESKTOP, ...).
        self.session = {}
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

    def start(self, args, log=None, stdout=None, env=None, stdin=None):
        out = open(os.path.join(self.dir, log), "wb") if log else subprocess.DEVNULL
        process = subprocess.Popen(self.command(args), env=dict(self.env, **(env or {})), stdin=stdin,
                                   stdout=stdout if stdout is not None else out,
                                   stderr=out, start_new_session=True)
        if log:
            out.close()  # the process has its own descriptor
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
            for pipe in (process.stdin, process.stdout):
                if pipe:
                    pipe.close()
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


def bus_daemon_call(desktop, method, *args):
    """A call to the session bus's own service; gdbus's output, or None when the call failed."""
    out = desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus." + method, *args])
    return out.stdout if out.returncode == 0 else None


def connection_pid(desktop, name):
    """The process behind a name on the session bus (a unique or a well-known one), or None."""
    if not name.startswith(":"):
        owner = bus_daemon_call(desktop, "GetNameOwner", name)
        if owner is None:
            return None
        name = re.search(r"'([^']*)'", owner).group(1)
    out = bus_daemon_call(desktop, "GetConnectionUnixProcessID", name)
    match = out and re.search(r"uint32 (\d+)", out)
    return int(match.group(1)) if match else None


def holds_name(desktop, process, name, timeout=10):
    """Waits until the process started on the desktop holds the well-known name on the session bus.
    Asked of the bus daemon, which starts nothing: a call to a name nobody holds yet would make the bus
    start a service of its own for it (for notifications dunst or xfce4-notifyd, either may win)."""
    return wait_for(lambda: connection_pid(desktop, name) == process.pid, timeout=timeout)


def connections_of(desktop, pid):
    """The process's connections on the session bus, by their unique names."""
    names = re.findall(r"'(:[0-9.]+)'", bus_daemon_call(desktop, "ListNames") or "")
    return [name for name in names if connection_pid(desktop, name) == pid]


def program_items(desktop, program):
    """The watcher's entries that are the program's item."""
    items = desktop.watcher_items() or []
    # An entry is a bus name, alone or followed by the object path (after '@' on GNOME).
    names = set(re.split(r"[@/]", item)[0] for item in items)
    mine = {name for name in names if connection_pid(desktop, name) == program.proc.pid}
    return [item for item in items if re.split(r"[@/]", item)[0] in mine]


def bus_messages(log):
    """dbus-monitor's messages in its log, as (kind, header fields, arguments' text) each."""
    return [(m.group(1), dict(re.findall(r"([a-z_]+)=([^ ;]+)", m.group(2))), m.group(3))
            for m in re.finditer(r"^(method call|method return|signal|error) (.*)\n((?:[ \t].*(?:\n|$))*)", log, re.M)]


def notify_calls(log):
    """The Notify calls in dbus-monitor's log: (replaces_id, summary, body, urgency, the id the service
    answered or None) each; the answers are there when the monitor also watches method returns."""
    messages = bus_messages(log)
    answers = {(fields.get("destination"), fields.get("reply_serial")): text
               for kind, fields, text in messages if kind == "method return"}
    calls = []
    for kind, fields, text in messages:
        if kind != "method call" or fields.get("member") != "Notify":
            continue
        strings = re.findall(r'string "((?:[^"\\]|\\.)*)"', text)
        replaces = re.search(r"uint32 (\d+)", text)
        urgency = re.search(r'string "urgency"\s+variant\s+byte (\d+)', text)
        if not (replaces and urgency and len(strings) >= 4):
            continue  # still being written
        answer = re.search(r"uint32 (\d+)", answers.get((fields.get("sender"), fields.get("serial")), ""))
        calls.append((int(replaces.group(1)), strings[2], strings[3], int(urgency.group(1)),
                      int(answer.group(1)) if answer else None))
    return calls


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


def program_windows(keep):
    """The program's windows on the X screen titled "Bolvander" whose (x, y, width, height) keep
    accepts; a window that goes away while it is looked at is left out."""
    found = []
    for window in xdesk.visible_windows("^Bolvander$"):
        try:
            if keep(xdesk.geometry(window)):
                found.append(window)
        except (AttributeError, subprocess.SubprocessError):
            pass
    return found


def credit_boxes():
    """The program's boxes on the X screen: its windows titled "Bolvander" wider than the info window."""
    return program_windows(lambda place: place[2] >= 100)


def info_windows():
    """The info window, when it is shown on the X screen: the program's window of 60 by 45 pixels."""
    return program_windows(lambda place: place[2:] == (60, 45))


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


NO_TRAY_LINE = "Kein Infobereich (Tray) gefunden: das Guthaben wird im Desktop-Info-Fenster gezeigt."


def no_tray_lines(program):
    """How often the program logged that no tray shows the credit. The program writes its log lines
    when its event loop goes idle, which may come a moment after the info window is mapped: the line
    is waited for before it is counted."""
    wait_for(lambda: NO_TRAY_LINE in program.log(), timeout=5)
    return program.log().count(NO_TRAY_LINE)


def wait_past_tray_decision(program):
    """Waits until the program has decided whether a tray shows the credit (it logs only the case
    without one), with a margin for a loaded machine."""
    time.sleep(max(0.0, program.started + TRAY_DECISION + 1.0 - time.monotonic()))


def start_program(test, desktop, level, port=None, info="Info=0"):
    """The program on the desktop's display and session bus, with what its session tells programs, the
    level's balance and the info window's setting (Info=0 unless told)."""
    program = Program(config(port or free_port(), extra_programm="Balance Datei={dir}/saldo.txt\n" + LOW_THRESHOLD,
                             desktop=info),
                      env=dict({"QT_QPA_PLATFORM": "xcb",
                                "DBUS_SESSION_BUS_ADDRESS": desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                                "XDG_RUNTIME_DIR": desktop.runtime},
                               **{k: v for k, v in desktop.session.items() if v is not None}),
                      timings=HOST_TIMINGS)
    for key in [k for k, v in desktop.session.items() if v is None]:  # the program chooses
        program.env.pop(key, None)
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
# The pointer's buttons as the kernel numbers them (evdev), as a remote-desktop session takes them.
BUTTON_LEFT, BUTTON_RIGHT = 0x110, 0x111


def start_gnome_shell(desktop, extension=True, wayland=False):
    """GNOME Shell (the desktop needs a system bus), with its AppIndicator extension or without it:
    the X11 compositor and window manager on the X display, or on Wayland a compositor of its own
    with a virtual 1280 x 1024 screen and XWayland (then desktop.session has what a program started
    in that session finds in its environment). Returns once the shell has started; under X11 also
    once it has left its overview."""
    for key, value in (("enabled-extensions", "['%s']" % GNOME_EXTENSION if extension else "[]"),
                       ("disable-user-extensions", "false"),
                       ("welcome-dialog-last-shown-version", "'999'")):
        if desktop.run(["gsettings", "set", "org.gnome.shell", key, value]).returncode != 0:
            raise AssertionError("gsettings could not set %s" % key)
    if wayland:
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        os.chmod("/tmp/.X11-unix", 0o1777)
        desktop.start(["gnome-shell", "--headless", "--wayland", "--virtual-monitor", "1280x1024", "--sm-disable"],
                      log="shell.log")
    else:
        desktop.start(["gnome-shell", "--x11", "--replace", "--sm-disable"], log="shell.log")
    if not wait_for(lambda: "GNOME Shell started" in desktop.log("shell.log"), timeout=60):
        raise AssertionError("GNOME Shell did not start:\n" + desktop.log("shell.log")[-3000:])
    if extension and not wait_for(desktop.has_watcher, timeout=20):
        raise AssertionError("the AppIndicator extension's watcher did not start")
    if wayland:
        x_display = re.search(r"Using public X11 display (:\d+)", desktop.log("shell.log"))
        authority = [name for name in os.listdir(desktop.runtime) if name.startswith(".mutter-Xwaylandauth.")]
        sockets = [name for name in os.listdir(desktop.runtime)
                   if name.startswith("wayland-") and not name.endswith(".lock")]
        if not (x_display and authority and sockets):
            raise AssertionError("no XWayland or Wayland socket:\n" + desktop.log("shell.log")[-3000:])
        desktop.session.update({"WAYLAND_DISPLAY": sockets[0], "DISPLAY": x_display.group(1),
                                "XAUTHORITY": os.path.join(desktop.runtime, authority[0]),
                                "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME",
                                "QT_QPA_PLATFORM": None})
        desktop.env.update({k: v for k, v in desktop.session.items() if v is not None})
        return
    # The shell starts in its overview, where the keyboard goes to its search field; a user
    # leaves it before doing anything else.
    time.sleep(1)
    xdesk.xdotool("key", "Escape")


def overview_shown(desktop):
    out = desktop.run(["gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
                       "--method", "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"])
    return "true" in out.stdout


def leave_overview(desktop, person):
    """GNOME Shell comes up in its overview, where new windows get no keyboard; a person leaves it with
    Escape before doing anything else."""
    wait_for(lambda: overview_shown(desktop), timeout=5)
    for _ in range(5):
        if not overview_shown(desktop):
            return
        person.key("Escape")
        wait_for(lambda: not overview_shown(desktop), timeout=2)
    raise AssertionError("the overview stays")


class GnomeRemote:
    """A person at GNOME Shell's screen on Wayland (gnome_remote.py, run with Debian's python3 and its
    python3-gi): the shell's screenshots, and pointer and keys through a Mutter remote-desktop session,
    on the 1280 x 1024 screen of start_gnome_shell."""

    PYTHON = "/usr/bin/python3"

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = desktop.start([self.PYTHON, os.path.join(os.path.dirname(__file__), "gnome_remote.py")],
                                     log="remote.log", stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        self.stdin = self.process.stdin
        self.position = None
        answer = self.process.stdout.readline().decode().strip()
        if answer != "ok":
            raise AssertionError("no remote-desktop session: %s %s" % (answer, desktop.log("remote.log")[-2000:]))

    @staticmethod
    def available():
        return subprocess.run([GnomeRemote.PYTHON, "-c", "import gi"], capture_output=True).returncode == 0

    def send(self, *words):
        self.stdin.write((" ".join(str(w) for w in words) + "\n").encode())
        self.stdin.flush()
        answer = self.process.stdout.readline().decode().strip()
        if answer.split(" ", 1)[0] != "ok":
            raise AssertionError("%s: %s" % (words[0], answer or self.desktop.log("remote.log")[-2000:]))
        return answer[3:]

    def windows(self, title):
        """The shell's windows with that title, drawn on Wayland or through XWayland: dicts with their
        "width", "height" and "has-focus"."""
        return [window for window in json.loads(self.send("windows")) if window["title"] == title]

    def pixels(self, name, region=None):
        """A screenshot saved as name in the artifacts folder, and its pixels as screenshot_pixels gives."""
        os.makedirs(xdesk.ARTIFACTS, exist_ok=True)
        path = os.path.join(self.desktop.dir, "shot.png")
        self.send("shot", path)
        shutil.copy(path, os.path.join(xdesk.ARTIFACTS, name))
        ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True,
                             timeout=30).stdout
        return ppm_pixels(ppm, region)

    def move(self, x, y):
        if self.position is None:
            # Into the lower right corner first (the upper left one opens the overview): from there on
            # the pointer's place is known.
            self.send("move", 5000, 5000)
            self.position = (1279, 1023)
        self.send("move", x - self.position[0], y - self.position[1])
        self.position = (x, y)

    def click(self, x, y, button=1, times=1):
        """Clicks with X's button numbers (1 left, 3 right), times in a row (2 for a double click)."""
        self.move(x, y)
        time.sleep(0.1)
        self.send("click", {1: BUTTON_LEFT, 3: BUTTON_RIGHT}[button], times)

    def key(self, name):
        """A key by its X name (a name of KEYSYMS)."""
        self.send("key", KEYSYMS[name], 1)
        time.sleep(0.03)
        self.send("key", KEYSYMS[name], 0)

    def close(self):
        self.desktop.end(self.process)


def start_window_manager(desktop, args, log):
    """An X11 window manager; returns once it has announced itself on the root window (a property
    that a manager before it left behind is taken away first)."""
    subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, timeout=20)
    desktop.start(args, log=log)
    if not wait_for(lambda: "window id" in xdesk.root_property("_NET_SUPPORTING_WM_CHECK"), timeout=15):
        raise AssertionError("%s did not start:\n%s" % (args[0], desktop.log(log)[-3000:]))


# What startplasma tells a Plasma session's programs; kded loads its modules of the session (the
# StatusNotifierWatcher among them) only in a full session.
KDE_SESSION = {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "6", "KDE_FULL_SESSION": "true",
               "XDG_SESSION_TYPE": "x11"}


def start_kwin(desktop):
    """KWin as the X11 window manager of a KDE session."""
    desktop.env.update(KDE_SESSION)
    desktop.session.update(KDE_SESSION)
    start_window_manager(desktop, ["kwin_x11", "--replace"], "kwin.log")


def kde_program(name):
    """Where a KDE service is installed: on the path, or in the multiarch libexec folder."""
    for path in (shutil.which(name), "/usr/lib/x86_64-linux-gnu/libexec/" + name, "/usr/libexec/" + name):
        if path and os.access(path, os.X_OK):
            return path
    return None


def plasma_installed():
    return all(kde_program(name) for name in ("kwin_x11", "kded6", "kactivitymanagerd", "kglobalacceld",
                                              "plasmashell"))


def host_registered(desktop):
    return "true" in (desktop.watcher_property("IsStatusNotifierHostRegistered") or "")


def start_plasma(desktop):
    """KDE Plasma 6 on X11 (the desktop needs a system bus): KWin, kded (whose module is the
    StatusNotifierWatcher that plasmashell's system tray loads), the activity manager and the global
    shortcuts, which plasmashell waits for, then plasmashell with its default panel at the bottom;
    returns once the panel's system tray is the watcher's host."""
    start_kwin(desktop)
    for program, name, log in (("kded6", "org.kde.kded6", "kded.log"),
                               ("kactivitymanagerd", "org.kde.ActivityManager", "activities.log"),
                               ("kglobalacceld", "org.kde.kglobalaccel", "globalaccel.log")):
        desktop.start([kde_program(program)], log=log)
        if not wait_for(lambda: bus_name_owned(desktop, name), timeout=30, step=0.2):
            raise AssertionError("%s did not start:\n%s" % (program, desktop.log(log)[-3000:]))
    desktop.start([kde_program("plasmashell"), "--no-respawn"], log="plasmashell.log")
    if not wait_for(lambda: host_registered(desktop), timeout=90, step=0.5):
        raise AssertionError("plasmashell's system tray did not register:\n" + desktop.log("plasmashell.log")[-3000:])


def bus_name_owned(desktop, name):
    out = desktop.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name])
    return "true" in out.stdout


LXQT_PANEL_CONFIG = """[General]
__userfile__=true
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
alignment=-1
panelSize=32
iconSize=22
lineCount=1
desktop=0

[statusnotifier]
type=statusnotifier
alignment=Right
"""


def start_lxqt_panel(desktop):
    """Openbox and lxqt-panel at the top of the screen with its status notifier plugin alone (the panel's
    default configuration shows no tray here), in an LXQt session's environment; returns once the plugin
    is the watcher's host."""
    desktop.env["XDG_CURRENT_DESKTOP"] = desktop.session["XDG_CURRENT_DESKTOP"] = "LXQt"
    start_window_manager(desktop, ["openbox", "--sm-disable"], "openbox.log")
    folder = os.path.join(desktop.env["XDG_CONFIG_HOME"], "lxqt")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "panel.conf"), "w") as f:
        f.write(LXQT_PANEL_CONFIG)
    desktop.start(["lxqt-panel"], log="panel.log")
    if not wait_for(lambda: host_registered(desktop), timeout=30, step=0.3):
        raise AssertionError("lxqt-panel's status notifier did not start:\n" + desktop.log("panel.log")[-3000:])


# The X11 window managers a keyboard user may meet, each started on the desktop (which must have a
# system bus for GNOME Shell), returning once it manages windows.
X11_WINDOW_MANAGERS = {
    "openbox": lambda desktop: start_window_manager(desktop, ["openbox", "--sm-disable"], "openbox.log"),
    "xfwm4": lambda desktop: start_window_manager(
        desktop, ["xfwm4", "--compositor=off", "--sm-client-disable"], "xfwm4.log"),
    "gnome-shell": lambda desktop: start_gnome_shell(desktop, extension=False),
    "kwin_x11": start_kwin,
    "plasmashell": start_plasma,  # KWin with Plasma's panel and its tray around it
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
    and SWAYSOCK in desktop.env once the bar's StatusNotifierWatcher runs, and with XWayland its X display
    (as sway tells the programs it starts) in desktop.x_display."""
    config = os.path.join(desktop.home, "sway.cfg")
    x_display_file = os.path.join(desktop.home, "x-display")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 1280x1024\nxwayland %s\nbar {\n  swaybar_command waybar\n}\n"
                % ("enable" if xwayland else "disable"))
        if xwayland:
            f.write("exec sh -c 'echo \"$DISPLAY\" > %s'\n" % x_display_file)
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
    if xwayland:
        def x_display():
            try:
                with open(x_display_file) as f:
                    return f.read().strip()
            except FileNotFoundError:
                return ""
        if not wait_for(lambda: x_display().startswith(":"), timeout=10):
            raise AssertionError("sway started no XWayland:\n" + desktop.log("sway.log")[-3000:])
        desktop.x_display = x_display()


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
        return ppm_pixels(f.read(), region)


def ppm_pixels(data, region=None):
    """The pixels of a binary PPM image as (width, height, rgb bytes) of region (x, y, w, h) or all."""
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


KEYSYMS = {"Return": 0xFF0D, "Escape": 0xFF1B, "Down": 0xFF54}


class X11Person:
    """A person at the X display: xwd's screenshots, xdotool's pointer and keys."""

    def pixels(self, name, region=None):
        return screenshot_pixels(name, region)

    def click(self, x, y, button=1, times=1):
        xdesk.xdotool("mousemove", "--sync", str(x), str(y))
        xdesk.xdotool("click", "--repeat", str(times), "--delay", "80", str(button))

    def key(self, name):
        xdesk.xdotool("key", name)


def beside_panel(panel, x, screen=(1280, 1024)):
    """Where a panel's menu for an item at x opens: the 400 x 300 pixels below a panel at the top of
    the screen, or above one at the bottom, around x (away from what the desktop shows elsewhere)."""
    left = min(max(0, x - 200), screen[0] - 400)
    return (left, panel[1] + panel[3], 400, 300) if panel[1] == 0 else (left, panel[1] - 300, 400, 300)


def answer_box(test, person, box):
    """Answers a box with Return once it has the keyboard, as a person does who waits for it."""
    test.assertTrue(wait_for(lambda: xdesk.xdotool("getactivewindow").strip() == box, timeout=10),
                    "the box did not get the keyboard")
    person.key("Return")
    test.assertTrue(wait_for(lambda: not credit_boxes(), timeout=5), "Return did not answer the box")


def check_panel_item(test, desktop, person, panel, name, menu_button=3, clicks=1):
    """What a person meets of the item in a panel's tray (panel: its x, y, width and height on the
    screen), one program for each level: the host lists the item, the panel shows the level's colour;
    for the level ok also the menu, opened with menu_button and walked with the keyboard to its first
    entry, the about box; clicks on the item (2 for a double click), and as many again while it is
    open, give one credit box; both boxes are answered with Return. At each level quitApplication ends
    the program and the item leaves the watcher and the panel. Screenshots: NAME-LEVEL.png,
    NAME-menu.png, NAME-about.png, NAME-credit-box.png."""
    def panel_shows(level, shot):
        return count_colour(person.pixels(shot, panel), LEVEL_COLOURS[level]) >= 12

    test.assertFalse(panel_shows("ok", "%s-before.png" % name))
    others = len(desktop.watcher_items() or [])
    for level in ("low", "used up", "ok"):
        with test.subTest(host=name, level=level):
            port = free_port()
            program = start_program(test, desktop, level, port)
            test.assertTrue(wait_for(lambda: len(program_items(desktop, program)) == 1, timeout=20),
                            desktop.watcher_items())
            shot = "%s-%s.png" % (name, level.replace(" ", "-"))
            test.assertTrue(wait_for(lambda: panel_shows(level, shot), timeout=30, step=0.5),
                            "no %s item in the panel: see %s" % (level, shot))
            if level == "ok":
                x, y = find_colour(person.pixels(shot, panel), LEVEL_COLOURS[level])
                x, y = panel[0] + x, panel[1] + y
                # The menu, drawn outside the panel; Down and Return choose its first entry.
                around = beside_panel(panel, x)
                screen = person.pixels("%s-menu.png" % name, around)
                person.click(x, y, menu_button)
                test.assertTrue(wait_for(lambda: person.pixels("%s-menu.png" % name, around) != screen,
                                         timeout=10, step=0.3), "no menu")
                drawn = []  # the menu's whole picture: two screenshots in a row alike
                wait_for(lambda: drawn.append(person.pixels("%s-menu.png" % name)) or drawn[-2:-1] == drawn[-1:],
                         timeout=5, step=0.2)
                person.key("Down")
                person.key("Return")
                about = xdesk.wait_window("^Bolvander$")
                person.pixels("%s-about.png" % name)
                answer_box(test, person, about)
                # Clicks open the credit box; as many again while it is open bring no second one.
                person.click(x, y, 1, clicks)
                if not wait_for(credit_boxes, timeout=10):
                    person.pixels("%s-no-credit-box.png" % name)
                    test.fail("no credit box after a click: see %s-no-credit-box.png" % name)
                box = credit_boxes()[0]
                person.click(x, y, 1, clicks)
                time.sleep(1.5)
                test.assertEqual(credit_boxes(), [box])
                person.pixels("%s-credit-box.png" % name)
                answer_box(test, person, box)
            test.assertIs(xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).quitApplication(), True)
            test.assertEqual(program.proc.wait(15), 0)
            test.assertTrue(wait_for(lambda: len(desktop.watcher_items() or []) == others, timeout=10),
                            desktop.watcher_items())
            test.assertTrue(wait_for(lambda: not panel_shows(level, "%s-after.png" % name), timeout=10, step=0.5))

"""Desktop notifications about the credit, shown by notification services started headless on Xvfb with a
private session bus: dunst and xfce4-notifyd. The print server's messages take the credit from ok to low to
used up; the calls on the bus, what the service shows on the screen and what it keeps afterwards (dunst's
history, xfce4-notifyd's log) show one notification per change of level, each replacing the one before."""

import configparser
import glob
import json
import os
import re
import shutil
import subprocess
import unittest

import hosts
import xdesk
from harness import Program, config, free_port, wait_for

DUNSTRC = """[global]
    origin = top-right
    offset = 10x10
    width = 460
    font = DejaVu Sans 11
    icon_position = left
    min_icon_size = 48
    max_icon_size = 48
    markup = full
    frame_width = 2
[urgency_low]
    timeout = 0
[urgency_normal]
    background = "#f4f4f4"
    foreground = "#202020"
    frame_color = "#808080"
    timeout = 0
[urgency_critical]
    background = "#fff0f0"
    foreground = "#202020"
    frame_color = "#e00000"
    timeout = 0
"""
# dunst's ground for a normal and for a critical notification.
NORMAL_GROUND, CRITICAL_GROUND = (0xF4, 0xF4, 0xF4), (0xFF, 0xF0, 0xF0)
# Where dunst draws (top right of the 1280-pixel-wide screen that xvfb_run.py makes).
NOTIFICATION_AREA = (1280 - 480, 0, 480, 160)


# The program's notifications, as (summary, body, urgency): low, then used up.
NOTIFICATIONS = [("Druckguthaben gering", "Ihr Druckkontingent beträgt nur noch 1.50 Guthabeneinheiten.", 1),
                 ("Druckguthaben ausgeschöpft", "Ihr Druckkontingent ist ausgeschöpft: 0.00 Guthabeneinheiten.", 2)]
# dbus-monitor's rules: the Notify calls with their arguments, and the answers to calls, among them the
# service's answers with each notification's id.
NOTIFICATIONS_NAME = "org.freedesktop.Notifications"
MONITOR_RULES = ["type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
                 "type='method_return'"]


class NotificationServiceTest(unittest.TestCase):
    """What the tests of each notification service share: a private desktop whose bus is watched, and the
    program taken through the credit's levels by the print server's messages. A subclass starts its
    service and says how its notifications look on the screen (low_shown, used_up_shown)."""

    def setUp(self):
        self.desktop = hosts.Desktop()
        self.addCleanup(self.desktop.stop)

    def watch_bus(self):
        """dbus-monitor on the session bus, a second witness beside the service."""
        self.desktop.start(["dbus-monitor", "--session", *MONITOR_RULES], log="monitor.log")
        self.assertTrue(wait_for(lambda: "NameAcquired" in self.desktop.log("monitor.log"), timeout=10))

    def notify_calls(self):
        return hosts.notify_calls(self.desktop.log("monitor.log"))

    def say(self, port, text):
        """A showDialog message from the print server, its box answered with Return."""
        thread, result = hosts.message_in_background(port, text)
        box = xdesk.wait_window("^Bolvander$")
        xdesk.key(box, "Return")
        thread.join(15)
        self.assertNotIn("error", result)

    def low_shown(self):
        raise NotImplementedError

    def used_up_shown(self):
        raise NotImplementedError

    def take_credit_through_levels(self):
        """The program from ok to low, the same level stated again, then used up: one notification per
        change of level, the second replacing the first. Returns the program and the Notify calls."""
        port = free_port()
        program = Program(config(port, extra_programm="Balance Datei={dir}/saldo.txt\n" + hosts.LOW_THRESHOLD),
                          env={"QT_QPA_PLATFORM": "xcb",
                               "DBUS_SESSION_BUS_ADDRESS": self.desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                               "XDG_RUNTIME_DIR": self.desktop.runtime},
                          timings=hosts.HOST_TIMINGS)
        program.write("saldo.txt", "Account balance : 5,00\nTotal paid : 1\n")
        self.addCleanup(program.stop)
        program.start(port)
        program.wait_for_startup_tick()

        # ok -> low: one notification, with the yellow image.
        self.say(port, "Damit verfügen Sie über 1,50 Guthabeneinheiten.")
        self.assertTrue(wait_for(lambda: len(self.notify_calls()) >= 1, timeout=10), self.notify_calls())
        self.assertTrue(wait_for(self.low_shown, timeout=10, step=0.5), self.notify_calls())
        # The same level stated again, and an amount within it: nothing new.
        self.say(port, "Das Guthaben auf Ihrem Druckkontingent ist gering.")
        self.say(port, "Damit verfügen Sie über 1,20 Guthabeneinheiten.")
        # low -> used up: the notification is replaced, critical, with the red image.
        self.say(port, "Ihr Druckkontingent ist vollständig aufgebraucht.")
        self.assertTrue(wait_for(lambda: len(self.notify_calls()) >= 2, timeout=10), self.notify_calls())
        self.assertTrue(wait_for(self.used_up_shown, timeout=10, step=0.5), self.notify_calls())
        self.say(port, "Ihr Druckkontingent ist vollständig aufgebraucht.")

        calls = self.notify_calls()
        self.assertEqual([call[1:4] for call in calls], NOTIFICATIONS)
        self.assertEqual(calls[0][0], 0)
        self.assertNotEqual(calls[1][0], 0)
        self.assertEqual(calls[1][0], calls[0][4])  # the service's id of the first
        self.assertNotIn("Benachrichtigungsdienst", program.log())
        return program, calls


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
@unittest.skipUnless(shutil.which("dunst"), "needs dunst (scripts/install-deps.sh --tests)")
class DunstTest(NotificationServiceTest):
    def setUp(self):
        super().setUp()
        rc = os.path.join(self.desktop.dir, "dunstrc")
        with open(rc, "w") as f:
            f.write(DUNSTRC)
        daemon = self.desktop.start(["dunst", "-config", rc], log="dunst.log")
        # The name is this dunst's own before dunstctl asks for it.
        self.assertTrue(hosts.holds_name(self.desktop, daemon, NOTIFICATIONS_NAME), self.desktop.log("dunst.log"))
        self.assertEqual(self.dunstctl("count", "displayed"), "0", self.desktop.log("dunst.log"))
        self.watch_bus()

    def dunstctl(self, *args):
        out = self.desktop.run(["dunstctl", *args])
        return out.stdout.strip() if out.returncode == 0 else None

    def shows(self, colour, ground, shot):
        """The notification area shows the level's image (its colour) on dunst's ground for the
        urgency, saved as shot."""
        pixels = hosts.screenshot_pixels(shot, NOTIFICATION_AREA)
        return hosts.count_colour(pixels, colour) >= 40 and hosts.count_colour(pixels, ground, tolerance=6) >= 2000

    def low_shown(self):
        return (self.dunstctl("count", "displayed") == "1"
                and self.shows(hosts.LEVEL_COLOURS["low"], NORMAL_GROUND, "notification-low.png"))

    def used_up_shown(self):
        return self.shows(hosts.LEVEL_COLOURS["used up"], CRITICAL_GROUND, "notification-used-up.png")

    def test_one_notification_per_change_of_level(self):
        program, calls = self.take_credit_through_levels()
        self.assertEqual(self.dunstctl("count", "displayed"), "1")

        # dunst's history, once the shown notification is closed: the used-up one in place of the low one.
        self.dunstctl("close-all")
        self.assertTrue(wait_for(lambda: self.dunstctl("count", "history") == "1", timeout=10),
                        self.dunstctl("history"))
        entry = json.loads(self.dunstctl("history"))["data"][0][0]
        self.assertEqual((entry["appname"]["data"], entry["summary"]["data"], entry["body"]["data"],
                          entry["id"]["data"]),
                         ("Bolvander", "Druckguthaben ausgeschöpft",
                          "Ihr Druckkontingent ist ausgeschöpft: 0.00 Guthabeneinheiten.", calls[1][0]))


def notifyd_binary():
    """xfce4-notifyd's daemon, which Debian installs in the architecture's library folder (not on PATH)."""
    patterns = ("/usr/lib/*/xfce4/notifyd/xfce4-notifyd", "/usr/lib/xfce4/notifyd/xfce4-notifyd",
                "/usr/libexec/xfce4/notifyd/xfce4-notifyd")
    found = sorted(path for pattern in patterns for path in glob.glob(pattern))
    return found[0] if found else None


def notifyd_settings(version):
    """xfce4-notifyd's xfconf channel for the test: notifications at the top right (where 0.7 puts them
    anyway; later releases start at the top left), shown for ten minutes, without fading or
    sliding, opaque, and each one logged. Until 0.8 a position and a log level are numbers; later
    releases keep their names and take only those."""
    numbers = version < (0, 8)
    location = '"uint" value="2"' if numbers else '"string" value="top-right"'
    log_level = '"uint" value="1"' if numbers else '"string" value="always"'
    return """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-notifyd" version="1.0">
  <property name="notify-location" type=%s/>
  <property name="expire-timeout" type="int" value="600"/>
  <property name="do-fadeout" type="bool" value="false"/>
  <property name="do-slideout" type="bool" value="false"/>
  <property name="initial-opacity" type="double" value="1.000000"/>
  <property name="notification-log" type="bool" value="true"/>
  <property name="log-level" type=%s/>
</channel>
""" % (location, log_level)


# Where xfce4-notifyd draws at the top right of the 1280-pixel-wide screen: below and beside a margin of
# 16 pixels, a window about 280 pixels wide that grows with the text.
NOTIFYD_AREA = (1280 - 480, 0, 480, 200)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
@unittest.skipUnless(notifyd_binary(), "needs xfce4-notifyd (scripts/install-deps.sh --tests)")
class XfceNotifydTest(NotificationServiceTest):
    def setUp(self):
        super().setUp()
        binary = notifyd_binary()
        # Asked without a bus, so that nothing starts xfconfd before the settings are written.
        out = subprocess.run([binary, "--version"], capture_output=True, text=True, timeout=20,
                             env=dict(self.desktop.env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
        match = re.search(r"(\d+)\.(\d+)", out.stdout)
        self.assertTrue(match, out.stdout + out.stderr)
        self.version = (int(match.group(1)), int(match.group(2)))
        # The settings are in place before xfconfd, which the bus starts when xfce4-notifyd asks for them.
        folder = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "xfce4/xfconf/xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-notifyd.xml"), "w") as f:
            f.write(notifyd_settings(self.version))
        daemon = self.desktop.start([binary], log="notifyd.log")
        # The name is the daemon's own, not a service that the bus could start on demand (dunst).
        self.assertTrue(hosts.holds_name(self.desktop, daemon, NOTIFICATIONS_NAME), self.desktop.log("notifyd.log"))
        self.watch_bus()

    @staticmethod
    def bubbles():
        """xfce4-notifyd's shown notifications: its visible windows, each (x, y, width, height); its
        own helper window is 10 pixels wide."""
        shown = []
        for window in xdesk.visible_windows("^xfce4-notifyd$"):
            try:
                place = xdesk.on_screen(window)
            except (AttributeError, subprocess.SubprocessError):
                continue  # gone meanwhile
            if place[2] >= 100:
                shown.append(place)
        return shown

    def shows(self, level, shot):
        """One notification, in the top right area, with the level's image (its colour) and no other
        level's; the area is saved as shot."""
        bubbles = self.bubbles()
        if len(bubbles) != 1:
            return False
        x, y, width, height = bubbles[0]
        left, top, area_width, area_height = NOTIFYD_AREA
        if not (x >= left and y >= top and x + width <= left + area_width and y + height <= top + area_height):
            return False
        pixels = hosts.screenshot_pixels(shot, NOTIFYD_AREA)
        return all((hosts.count_colour(pixels, colour) >= 40) == (name == level)
                   for name, colour in hosts.LEVEL_COLOURS.items())

    def low_shown(self):
        return self.shows("low", "xfce4-notifyd-low.png")

    def used_up_shown(self):
        return self.shows("used up", "xfce4-notifyd-used-up.png")

    def logged(self):
        """xfce4-notifyd's log before 0.8, a key file: (app_name, summary, body, app_icon) of each entry."""
        log = configparser.ConfigParser(interpolation=None, delimiters=("=",), strict=False)
        log.read(os.path.join(self.desktop.env["XDG_CACHE_HOME"], "xfce4/notifyd/log"), encoding="utf-8")
        return [tuple(log[group].get(key) for key in ("app_name", "summary", "body", "app_icon"))
                for group in log.sections()]

    def test_one_notification_per_change_of_level(self):
        _, calls = self.take_credit_through_levels()
        self.assertEqual(calls[1][4], calls[1][0])  # replaced, the same notification
        self.assertEqual(len(self.bubbles()), 1)

        if self.version >= (0, 8):
            # Later releases keep their log in a database of their own.
            print("\nxfce4-notifyd %d.%d: its log is not read" % self.version)
            return
        # The log keeps each notification, the replaced one too, with the image it showed.
        self.assertTrue(wait_for(lambda: len(self.logged()) == 2, timeout=10), self.logged())
        entries = self.logged()
        self.assertEqual([entry[:3] for entry in entries], [("Bolvander",) + n[:2] for n in NOTIFICATIONS])
        for (_, _, _, icon), level in zip(entries, ("low", "used up")):
            image = os.path.join(self.desktop.env["XDG_CACHE_HOME"], "xfce4/notifyd/icons", "%s.png" % icon)
            ppm = subprocess.run(["convert", image, "ppm:-"], capture_output=True, check=True, timeout=30).stdout
            self.assertGreaterEqual(hosts.count_colour(hosts.ppm_pixels(ppm), hosts.LEVEL_COLOURS[level]), 40)


if __name__ == "__main__":
    unittest.main()

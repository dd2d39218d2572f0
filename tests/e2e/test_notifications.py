"""Desktop notifications about the credit, shown by dunst started headless on Xvfb with a private session
bus: the print server's messages take the credit from ok to low to used up; dunst's history and the calls
on the bus show one notification per change of level, each replacing the one before."""

import json
import os
import re
import shutil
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


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
@unittest.skipUnless(shutil.which("dunst"), "needs dunst (scripts/install-deps.sh --tests)")
class DunstTest(unittest.TestCase):
    def setUp(self):
        self.desktop = hosts.Desktop()
        self.addCleanup(self.desktop.stop)
        rc = os.path.join(self.desktop.dir, "dunstrc")
        with open(rc, "w") as f:
            f.write(DUNSTRC)
        self.desktop.start(["dunst", "-config", rc], log="dunst.log")
        self.assertTrue(wait_for(lambda: self.dunstctl("count", "displayed") == "0", timeout=10),
                        self.desktop.log("dunst.log"))
        # Every Notify call on the bus, with its arguments, as a second witness beside dunst.
        self.desktop.start(["dbus-monitor", "--session",
                            "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                           log="monitor.log")
        self.assertTrue(wait_for(lambda: "NameAcquired" in self.desktop.log("monitor.log"), timeout=10))

    def dunstctl(self, *args):
        out = self.desktop.run(["dunstctl", *args])
        return out.stdout.strip() if out.returncode == 0 else None

    def notify_calls(self):
        """The Notify calls so far: (replaces_id, summary, body, urgency) each."""
        calls = []
        for call in self.desktop.log("monitor.log").split("method call")[1:]:
            strings = re.findall(r'string "((?:[^"\\]|\\.)*)"', call)
            replaces = re.search(r"uint32 (\d+)", call)
            urgency = re.search(r'string "urgency"\s+variant\s+byte (\d+)', call)
            calls.append((int(replaces.group(1)), strings[2], strings[3], int(urgency.group(1))))
        return calls

    def say(self, program, port, text):
        """A showDialog message from the print server, its box answered with Return."""
        thread, result = hosts.message_in_background(port, text)
        box = xdesk.wait_window("^Bolvander$")
        xdesk.key(box, "Return")
        thread.join(15)
        self.assertNotIn("error", result)

    def shows(self, colour, ground, shot):
        """The notification area shows the level's image (its colour) on dunst's ground for the
        urgency, saved as shot."""
        pixels = hosts.screenshot_pixels(shot, NOTIFICATION_AREA)
        return hosts.count_colour(pixels, colour) >= 40 and hosts.count_colour(pixels, ground, tolerance=6) >= 2000

    def test_one_notification_per_change_of_level(self):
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
        self.say(program, port, "Damit verfügen Sie über 1,50 Guthabeneinheiten.")
        self.assertTrue(wait_for(lambda: self.dunstctl("count", "displayed") == "1", timeout=10))
        self.assertTrue(wait_for(lambda: self.shows(hosts.LEVEL_COLOURS["low"], NORMAL_GROUND, "notification-low.png"),
                                 timeout=10, step=0.5))
        # The same level stated again, and an amount within it: nothing new.
        self.say(program, port, "Das Guthaben auf Ihrem Druckkontingent ist gering.")
        self.say(program, port, "Damit verfügen Sie über 1,20 Guthabeneinheiten.")
        # low -> used up: the notification is replaced, critical, with the red image.
        self.say(program, port, "Ihr Druckkontingent ist vollständig aufgebraucht.")
        self.assertTrue(wait_for(lambda: len(self.notify_calls()) >= 2, timeout=10), self.notify_calls())
        self.assertTrue(wait_for(lambda: self.shows(hosts.LEVEL_COLOURS["used up"], CRITICAL_GROUND,
                                                            "notification-used-up.png"),
                                 timeout=10, step=0.5))
        self.say(program, port, "Ihr Druckkontingent ist vollständig aufgebraucht.")

        calls = self.notify_calls()
        self.assertEqual([(c[1], c[2], c[3]) for c in calls], [
            ("Druckguthaben gering", "Ihr Druckkontingent beträgt nur noch 1.50 Guthabeneinheiten.", 1),
            ("Druckguthaben ausgeschöpft", "Ihr Druckkontingent ist ausgeschöpft: 0.00 Guthabeneinheiten.", 2)])
        self.assertEqual(calls[0][0], 0)
        self.assertNotEqual(calls[1][0], 0)  # dunst's id of the first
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
        self.assertNotIn("Benachrichtigungsdienst", program.log())


if __name__ == "__main__":
    unittest.main()

"""The tray item in waybar's tray under sway, a tiling Wayland compositor, on its headless backend with a
private session bus. sway refuses to run as root: the desktop and the program run as a test user."""

import os
import shutil
import subprocess
import time
import unittest

import hosts
from harness import Program, config, free_port, wait_for

BAR = (0, 0, 1280, 30)


@unittest.skipUnless(shutil.which("sway") and shutil.which("waybar") and shutil.which("grim"),
                     "needs sway, waybar and grim (scripts/install-deps.sh --tests)")
@unittest.skipUnless(os.geteuid() == 0, "makes a test user to run sway")
class SwayWaybarTest(unittest.TestCase):
    def setUp(self):
        self.desktop = hosts.Desktop(user=hosts.ensure_test_user())
        self.addCleanup(self.desktop.stop)

    def start_program(self, level, platform):
        program = Program(config(free_port(), extra_programm="Balance Datei={dir}/saldo.txt\n" + hosts.LOW_THRESHOLD,
                                 desktop="Info=0"),
                          env={"QT_QPA_PLATFORM": platform})
        program.write("saldo.txt", "Account balance : %s\nTotal paid : 1\n" % hosts.LEVEL_BALANCES[level])
        for key in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"):
            program.env[key] = self.desktop.env[key]
        program.env.pop("DISPLAY", None)
        subprocess.run(["chown", "-R", "%s:%s" % (self.desktop.user, self.desktop.user), program.dir], check=True)
        program.stderr = open(program.path("stderr.txt"), "wb")
        program.proc = subprocess.Popen(
            ["runuser", "-u", self.desktop.user, "--", "env", *["%s=%s" % kv for kv in program.env.items()],
             program.exe], cwd="/", env=program.env, stdout=subprocess.DEVNULL, stderr=program.stderr,
            start_new_session=True)
        self.addCleanup(program.stop)
        self.addCleanup(self.desktop.end, program.proc)
        return program

    def bar_shows(self, level, shot):
        return hosts.count_colour(hosts.grim_pixels(self.desktop, shot, BAR), hosts.LEVEL_COLOURS[level]) >= 12

    def windows(self):
        return self.desktop.run(["swaymsg", "-t", "get_tree"]).stdout

    def test_item_in_waybar_on_native_wayland_and_no_info_window(self):
        hosts.start_sway(self.desktop)
        self.assertFalse(self.bar_shows("low", "sway-before.png"))
        self.start_program("low", "wayland")
        self.assertTrue(wait_for(lambda: len(self.desktop.watcher_items() or []) == 1, timeout=20),
                        self.desktop.watcher_items())
        self.assertTrue(wait_for(lambda: self.bar_shows("low", "sway-waybar-low.png"), timeout=20, step=0.5))
        # The tray counts: after the start-up tick and the 5 s wait no info window comes.
        time.sleep(9)
        self.assertNotIn('"Bolvander"', self.windows())
        self.assertEqual(len(self.desktop.watcher_items()), 1)


if __name__ == "__main__":
    unittest.main()

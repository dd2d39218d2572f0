"""The tray item in xfce4-panel's Status Tray, which hosts StatusNotifier items and XEmbed icons, on Xvfb
with a private session bus."""

import os
import shutil
import unittest

import hosts
from harness import Program, config, free_port, wait_for

PANEL = (0, 0, 1280, 32)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb-run)")
@unittest.skipUnless(shutil.which("xfce4-panel"), "needs xfce4-panel (scripts/install-deps.sh --tests)")
class XfcePanelTest(unittest.TestCase):
    def setUp(self):
        self.desktop = hosts.Desktop()
        self.addCleanup(self.desktop.stop)

    def start_program(self, level):
        program = Program(config(free_port(), extra_programm="Balance Datei={dir}/saldo.txt\n" + hosts.LOW_THRESHOLD,
                                 desktop="Info=0"),
                          env={"QT_QPA_PLATFORM": "xcb",
                               "DBUS_SESSION_BUS_ADDRESS": self.desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                               "XDG_RUNTIME_DIR": self.desktop.runtime})
        program.write("saldo.txt", "Account balance : %s\nTotal paid : 1\n" % hosts.LEVEL_BALANCES[level])
        self.addCleanup(program.stop)
        program.start()
        return program

    def panel_shows(self, level, shot):
        return hosts.count_colour(hosts.screenshot_pixels(shot, PANEL), hosts.LEVEL_COLOURS[level]) >= 12

    def test_item_level_images_and_a_panel_restart_without_a_stale_entry(self):
        panel = hosts.start_xfce_panel(self.desktop)
        for level in ("ok", "low", "used up"):
            with self.subTest(level=level):
                program = self.start_program(level)
                self.assertTrue(wait_for(lambda: len(hosts.program_items(self.desktop, program)) == 1, timeout=15),
                                self.desktop.watcher_items())
                shot = "xfce-%s.png" % level.replace(" ", "-")
                self.assertTrue(wait_for(lambda: self.panel_shows(level, shot), timeout=10, step=0.5))
                if level != "used up":
                    program.stop()
                    self.assertTrue(wait_for(lambda: not self.desktop.watcher_items(), timeout=10))

        # The panel restarts: the item comes back once, and nothing of Qt's own tray code registers.
        self.desktop.end(panel)
        self.assertTrue(wait_for(lambda: not self.desktop.has_watcher(), timeout=10))
        hosts.start_xfce_panel(self.desktop)
        self.assertTrue(wait_for(lambda: len(hosts.program_items(self.desktop, program)) == 1, timeout=15),
                        self.desktop.watcher_items())
        self.assertTrue(wait_for(lambda: self.panel_shows("used up", "xfce-restarted.png"), timeout=10, step=0.5))
        hosts.settle(3)
        self.assertEqual(len(self.desktop.watcher_items()), 1, self.desktop.watcher_items())
        with open(program.path("stderr.txt"), "rb") as f:
            self.assertNotIn(b"QDBusTrayIcon", f.read())


if __name__ == "__main__":
    unittest.main()

"""The tray item in xfce4-panel's Status Tray, which hosts StatusNotifier items and XEmbed icons, on Xvfb
with a private session bus."""

import os
import shutil
import subprocess
import time
import unittest

import hosts
import xdesk
from harness import free_port, wait_for

PANEL = (0, 0, 1280, 32)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
@unittest.skipUnless(shutil.which("xfce4-panel"), "needs xfce4-panel (scripts/install-deps.sh --tests)")
class XfcePanelTest(unittest.TestCase):
    def setUp(self):
        self.desktop = hosts.Desktop()
        self.addCleanup(self.desktop.stop)

    def start_program(self, level, port=None):
        return hosts.start_program(self, self.desktop, level, port)

    def panel_shows(self, level, shot):
        return hosts.count_colour(hosts.screenshot_pixels(shot, PANEL), hosts.LEVEL_COLOURS[level]) >= 12

    def test_item_level_images_and_a_panel_restart_without_a_stale_entry(self):
        panel = hosts.start_xfce_panel(self.desktop)
        for level in ("ok", "low", "used up"):
            with self.subTest(level=level):
                program = self.start_program(level)
                self.assertTrue(wait_for(lambda: len(hosts.program_items(self.desktop, program)) == 1, timeout=15),
                                self.desktop.watcher_items())
                # What the panel reads for its tool tip: the program's name, the level and the amount.
                self.assertEqual(hosts.item_property(self.desktop, program, "Title"), "(<'Bolvander'>,)")
                self.assertEqual(hosts.item_tool_tip(self.desktop, program), hosts.LEVEL_TOOL_TIPS[level])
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


    def test_one_credit_box_per_double_click(self):
        hosts.start_xfce_panel(self.desktop)
        program = self.start_program("ok")
        self.assertTrue(wait_for(lambda: len(hosts.program_items(self.desktop, program)) == 1, timeout=15))
        icon = None

        def icon_found():
            nonlocal icon
            icon = hosts.find_colour(hosts.screenshot_pixels("xfce-ok.png", PANEL), hosts.LEVEL_COLOURS["ok"])
            return icon is not None
        self.assertTrue(wait_for(icon_found, timeout=10, step=0.5))
        xdesk.xdotool("mousemove", "--sync", str(PANEL[0] + icon[0]), str(PANEL[1] + icon[1]))
        # The panel sends Activate for each click of a double click; a second
        # double click while the box is open brings that box forward.
        for _ in range(2):
            xdesk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            self.assertTrue(wait_for(hosts.credit_boxes, timeout=10))
            time.sleep(1.5)
            self.assertEqual(len(hosts.credit_boxes()), 1)
        xdesk.screenshot("xfce-credit-box.png")
        xdesk.key(hosts.credit_boxes()[0], "Return")
        self.assertTrue(wait_for(lambda: not hosts.credit_boxes(), timeout=5))
        time.sleep(1)
        self.assertEqual(hosts.credit_boxes(), [])  # no second box waited behind the first

    @unittest.skipUnless(shutil.which("xfwm4") and shutil.which("xterm"),
                         "needs xfwm4 and xterm (scripts/install-deps.sh --tests)")
    def test_panel_stopped_while_typing_elsewhere_gives_the_info_window_without_the_focus(self):
        # A window manager that hands out the focus, and a terminal the user types in.
        self.desktop.start(["xfwm4", "--compositor=off", "--sm-client-disable"], log="xfwm4.log")
        terminal = self.desktop.start(["xterm", "-title", "terminal"])
        self.assertTrue(wait_for(lambda: xdesk.visible_windows("^terminal$"), timeout=10))
        xdesk.xdotool("windowactivate", "--sync", xdesk.visible_windows("^terminal$")[0])
        panel = hosts.start_xfce_panel(self.desktop)
        port = free_port()
        program = self.start_program("low", port)
        self.assertTrue(wait_for(lambda: len(hosts.program_items(self.desktop, program)) == 1, timeout=15))
        hosts.wait_past_tray_decision(program)  # the tray counts
        self.assertEqual(hosts.info_windows(), [])
        focus = xdesk.xdotool("getwindowfocus").strip()
        self.assertTrue(focus)

        self.desktop.end(panel)
        gone = time.monotonic()
        self.assertTrue(wait_for(hosts.info_windows, timeout=8))
        self.assertLessEqual(time.monotonic() - gone, 4.5)  # the tray wait of 1.5 s, and a margin
        self.assertEqual(hosts.no_tray_lines(program), 1)
        time.sleep(0.5)
        self.assertEqual(xdesk.xdotool("getwindowfocus").strip(), focus)  # the keyboard stays with the user
        xdesk.xdotool("type", "--delay", "20", "echo still here")
        xdesk.screenshot("xfce-panel-gone.png")

        # A print server's message: the window comes forward with the box and stays after it.
        thread, result = hosts.message_in_background(port, "Druckauftrag gedruckt.")
        box = xdesk.wait_window("^Bolvander$")
        xdesk.key(box, "Return")
        thread.join(15)
        self.assertNotIn("error", result)
        time.sleep(1)
        self.assertEqual(len(hosts.info_windows()), 1)
        self.desktop.end(terminal)


if __name__ == "__main__":
    unittest.main()

"""The tray item in LXQt's panel (its status notifier plugin) under Openbox, on Xvfb with a private
session bus."""

import os
import shutil
import unittest

import hosts

PANEL = (0, 0, 1280, 32)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb-run)")
@unittest.skipUnless(shutil.which("lxqt-panel") and shutil.which("openbox"),
                     "needs lxqt-panel and openbox (scripts/install-deps.sh --tests)")
class LxqtPanelTest(unittest.TestCase):
    def test_item_levels_menu_credit_box_and_quit(self):
        desktop = hosts.Desktop()
        self.addCleanup(desktop.stop)
        hosts.start_lxqt_panel(desktop)
        hosts.check_panel_item(self, desktop, hosts.X11Person(), PANEL, "lxqt")


if __name__ == "__main__":
    unittest.main()

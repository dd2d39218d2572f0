"""The tray item in KDE Plasma 6's system tray on X11: KWin, kded's StatusNotifierWatcher and plasmashell
with its default panel at the bottom, on Xvfb with a private session and system bus."""

import os
import unittest

import hosts

# The default panel, at the bottom of the 1280 x 1024 screen.
PANEL = (0, 1024 - 56, 1280, 56)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb-run)")
@unittest.skipUnless(hosts.plasma_installed(),
                     "needs KDE Plasma 6 (kwin_x11, kded6, kactivitymanagerd, kglobalacceld, plasmashell), which "
                     "scripts/install-deps.sh --tests installs where the release has it (Debian 13 on)")
class PlasmaTest(unittest.TestCase):
    def test_item_levels_menu_credit_box_and_quit(self):
        desktop = hosts.Desktop(system_bus=True)
        self.addCleanup(desktop.stop)
        hosts.start_plasma(desktop)
        hosts.check_panel_item(self, desktop, hosts.X11Person(), PANEL, "kde")


if __name__ == "__main__":
    unittest.main()

"""The tray item on GNOME Shell with its AppIndicator extension in a Wayland session: the shell is the
Wayland compositor on a virtual screen, headless, with XWayland, a private session and system bus; the
program starts as in that session and draws through XWayland. A person's pointer and keys reach the
shell through a Mutter remote-desktop session, its screenshots through the shell's own call."""

import os
import shutil
import unittest

import hosts

TOP_BAR = (0, 0, 1280, 32)


@unittest.skipUnless(shutil.which("gnome-shell") and shutil.which("Xwayland")
                     and os.path.isdir("/usr/share/gnome-shell/extensions/" + hosts.GNOME_EXTENSION),
                     "needs gnome-shell, its AppIndicator extension and xwayland (scripts/install-deps.sh --tests)")
@unittest.skipUnless(hosts.GnomeRemote.available(), "needs python3-gi (scripts/install-deps.sh --tests)")
class GnomeWaylandTest(unittest.TestCase):
    def setUp(self):
        self.desktop = hosts.Desktop(system_bus=True)
        self.addCleanup(self.desktop.stop)
        hosts.start_gnome_shell(self.desktop, wayland=True)
        # xdotool finds the program's windows on the session's XWayland.
        for key in ("DISPLAY", "XAUTHORITY"):
            self.addCleanup(os.environ.__setitem__ if key in os.environ else os.environ.pop, key,
                            *([os.environ[key]] if key in os.environ else []))
            os.environ[key] = self.desktop.session[key]
        self.person = hosts.GnomeRemote(self.desktop)
        self.addCleanup(self.person.close)
        hosts.leave_overview(self.desktop, self.person)

    def test_item_levels_menu_credit_box_and_quit(self):
        # The extension opens the item's menu on a click and sends Activate on a double click.
        hosts.check_panel_item(self, self.desktop, self.person, TOP_BAR, "gnome-wayland", menu_button=1, clicks=2)


if __name__ == "__main__":
    unittest.main()

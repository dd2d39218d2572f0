"""The tray item on GNOME Shell with its AppIndicator extension in a Wayland session: the shell is the
Wayland compositor on a virtual screen, headless, with XWayland, a private session and system bus; the
program starts as in that session and draws through XWayland. A person's pointer and keys reach the
shell through a Mutter remote-desktop session, its screenshots through the shell's own call."""

import os
import shutil
import unittest

import hosts
from harness import wait_for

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

    def test_credit_box_drawn_on_wayland_gets_the_keyboard(self):
        # The program drawn on Wayland itself (no X for it): the extension hands the item an activation
        # token before it sends Activate, and with it the credit box, a Wayland window, gets the keyboard.
        self.desktop.session["QT_QPA_PLATFORM"] = "wayland"
        program = hosts.start_program(self, self.desktop, "ok")
        self.assertTrue(wait_for(lambda: len(hosts.program_items(self.desktop, program)) == 1, timeout=20))
        found = []
        self.assertTrue(wait_for(lambda: found.append(hosts.find_colour(
            self.person.pixels("gnome-wayland-native-ok.png", TOP_BAR), hosts.LEVEL_COLOURS["ok"])) or found[-1],
            timeout=30, step=0.5))
        x, y = found[-1]

        def boxes():
            return [window for window in self.person.windows("Bolvander") if window["width"] >= 100]
        self.person.click(x, y, 1, 2)
        self.assertTrue(wait_for(boxes, timeout=10), self.person.windows("Bolvander"))
        self.assertTrue(wait_for(lambda: boxes() and boxes()[0]["has-focus"], timeout=10), boxes())
        self.person.pixels("gnome-wayland-native-credit-box.png")
        self.person.key("Return")
        self.assertTrue(wait_for(lambda: not boxes(), timeout=5), boxes())
        with open(program.path("stderr.txt"), "rb") as f:
            self.assertNotIn(b"no slot matched", f.read())


if __name__ == "__main__":
    unittest.main()

"""The tray item in waybar's tray under sway, a tiling Wayland compositor, on its headless backend with a
private session bus. sway refuses to run as root: the desktop and the program run as a test user."""

import os
import re
import shutil
import subprocess
import time
import unittest

import hosts
from harness import BINARY, Program, config, free_port, wait_for

BAR = (0, 0, 1280, 30)
# The info window's background at the level "low" (the configuration's default).
INFO_LOW = (0xFF, 0xFF, 0x00)


def built_with_layer_shell():
    """Whether the program links LayerShellQt: then on native Wayland its info window is a layer-shell
    surface, which sway keeps out of its tree of windows."""
    return "liblayershellqtinterface" in subprocess.run(["readelf", "-d", BINARY], capture_output=True,
                                                        text=True).stdout.lower()


@unittest.skipUnless(shutil.which("sway") and shutil.which("waybar") and shutil.which("grim"),
                     "needs sway, waybar and grim (scripts/install-deps.sh --tests)")
@unittest.skipUnless(os.geteuid() == 0, "makes a test user to run sway")
class SwayWaybarTest(unittest.TestCase):
    def setUp(self):
        self.desktop = hosts.Desktop(user=hosts.ensure_test_user())
        self.addCleanup(self.desktop.stop)

    def start_program(self, level, platform, desktop="Info=0", port=None):
        program = Program(config(port or free_port(),
                                 extra_programm="Balance Datei={dir}/saldo.txt\n" + hosts.LOW_THRESHOLD,
                                 desktop=desktop),
                          env={"QT_QPA_PLATFORM": platform}, timings=hosts.HOST_TIMINGS)
        program.write("saldo.txt", "Account balance : %s\nTotal paid : 1\n" % hosts.LEVEL_BALANCES[level])
        # What a program started in the sway session has in its environment.
        for key in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "SWAYSOCK"):
            program.env[key] = self.desktop.env[key]
        program.env.pop("DISPLAY", None)
        if platform == "xcb":
            program.env["DISPLAY"] = self.x_display
        subprocess.run(["chown", "-R", "%s:%s" % (self.desktop.user, self.desktop.user), program.dir], check=True)
        program.stderr = open(program.path("stderr.txt"), "wb")
        program.started = time.monotonic()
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
        program = self.start_program("low", "wayland")
        self.assertTrue(wait_for(lambda: len(self.desktop.watcher_items() or []) == 1, timeout=20),
                        self.desktop.watcher_items())
        self.assertTrue(wait_for(lambda: self.bar_shows("low", "sway-waybar-low.png"), timeout=20, step=0.5))
        # The tray counts: after the start-up tick and the tray wait no info window comes.
        hosts.wait_past_tray_decision(program)
        self.assertNotIn('"Bolvander"', self.windows())
        # Nor as a layer-shell surface, which is in no tree of sway's.
        self.assertIsNone(hosts.colour_box(hosts.grim_pixels(self.desktop, "sway-waybar-no-info-window.png"),
                                           INFO_LOW, tolerance=10))
        self.assertEqual(len(self.desktop.watcher_items()), 1)


    def boxes(self):
        """The program's boxes in sway's tree: windows titled "Bolvander" wider than the info window."""
        return [(rect, floating) for rect, floating in hosts.sway_windows(self.desktop, "Bolvander")
                if rect["width"] >= 100]

    def icon_in_bar(self, level, shot):
        found = []
        self.assertTrue(wait_for(lambda: found.append(hosts.find_colour(
            hosts.grim_pixels(self.desktop, shot, BAR), hosts.LEVEL_COLOURS[level]))
            or found[-1] is not None, timeout=20, step=0.5))
        return found[-1]

    def test_one_credit_box_for_several_clicks_in_waybar(self):
        hosts.start_sway(self.desktop)
        program = self.start_program("ok", "wayland")
        self.assertTrue(wait_for(lambda: len(self.desktop.watcher_items() or []) == 1, timeout=20))
        x, y = self.icon_in_bar("ok", "sway-waybar-ok.png")
        pointer = hosts.VncPointer(self.desktop)
        self.addCleanup(pointer.close)
        # A double click, then two more clicks while the box is open: waybar sends Activate for each.
        pointer.click(BAR[0] + x, BAR[1] + y, times=2)
        self.assertTrue(wait_for(self.boxes, timeout=10), self.windows())
        pointer.click(BAR[0] + x, BAR[1] + y)
        time.sleep(0.4)
        pointer.click(BAR[0] + x, BAR[1] + y)
        time.sleep(1.5)
        boxes = self.boxes()
        self.assertEqual(len(boxes), 1, self.windows())
        self.assertTrue(boxes[0][1], "the box is tiled")
        hosts.grim_pixels(self.desktop, "sway-credit-box.png")
        pointer.key(hosts.RETURN_KEY)
        self.assertTrue(wait_for(lambda: not self.boxes(), timeout=5), self.windows())
        time.sleep(1)
        self.assertEqual(self.boxes(), [])
        self.assertTrue(program.proc.poll() is None)

    def info_window_place(self, platform):
        """Where the 60 x 45 info window stands and whether it floats: from sway's tree for a Wayland
        window, from the X server for an XWayland window that bypasses the window manager."""
        for rect, floating in hosts.sway_windows(self.desktop, "Bolvander"):
            if (rect["width"], rect["height"]) == (60, 45):
                return rect["x"], rect["y"], floating
        if platform == "xcb":
            # Asked as the desktop's user: XWayland lets in only the user who runs sway.
            self.desktop.env["DISPLAY"] = self.x_display
            out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^Bolvander$"]).stdout
            for window in out.split():
                info = self.desktop.run(["xwininfo", "-id", window]).stdout
                at = re.search(r"Absolute upper-left X:\s+(-?\d+).*?Absolute upper-left Y:\s+(-?\d+)", info, re.S)
                size = re.search(r"Width: (\d+)\s+Height: (\d+)", info)
                if at and size and (int(size.group(1)), int(size.group(2))) == (60, 45):
                    # Past the window manager: sway neither tiles nor moves it.
                    return int(at.group(1)), int(at.group(2)), True
        return None

    def layer_surface_place(self, shot):
        """Where the info window stands as a layer-shell surface: found on a screenshot by its colour, as it
        is in no tree sway gives."""
        found = []
        self.assertTrue(wait_for(lambda: found.append(hosts.colour_box(hosts.grim_pixels(self.desktop, shot),
                                                                        INFO_LOW, tolerance=10)) or found[-1],
                                 timeout=20, step=0.5), self.windows())
        self.assertEqual(found[-1][2:], (60, 45), found[-1])
        self.assertIsNone(self.info_window_place("wayland"), self.windows())
        return found[-1][:2]

    def test_info_window_floats_clear_of_the_bar_native_and_on_xwayland(self):
        for platform in ("wayland", "xcb"):
            with self.subTest(platform=platform):
                desktop = hosts.Desktop(user=self.desktop.user)
                self.desktop = desktop
                self.addCleanup(desktop.stop)
                hosts.start_sway(desktop, xwayland=platform == "xcb")
                if platform == "xcb":
                    self.x_display = desktop.x_display
                port = free_port()
                program = self.start_program("low", platform, desktop="Info=1\nXPos=-10\nYPos=10", port=port)
                shot = "sway-%s-info-window.png" % ("xwayland" if platform == "xcb" else "native")
                layer = platform == "wayland" and built_with_layer_shell()
                if layer:
                    # A layer-shell surface at the configured corner, its distance counted from the bar.
                    x, y = self.layer_surface_place(shot)
                    area = hosts.sway_workspace_area(desktop)
                    self.assertEqual((x, y), (1280 - 10 - 60, area["y"] + 10), area)
                    self.assertGreater(area["y"], 0, "no bar")
                else:
                    self.assertTrue(wait_for(lambda: self.info_window_place(platform), timeout=20),
                                    self.windows())
                    area = hosts.sway_workspace_area(desktop)
                    x, y, floating = self.info_window_place(platform)
                    hosts.grim_pixels(desktop, shot)
                    self.assertTrue(floating, self.windows())
                    self.assertLessEqual(x + 60, 1280)
                    self.assertGreaterEqual(y, area["y"], (x, y, area))  # not under the bar
                    if platform == "xcb":
                        # Past the window manager, at the configured place as far as the bar leaves it.
                        self.assertEqual((x, y), (1280 - 10 - 60, max(10, area["y"])), area)

                # During a print server's box, too; and the box floats. The keyboard that answers it
                # is there before the box, as a person's is.
                pointer = hosts.VncPointer(desktop)
                thread, result = hosts.message_in_background(port, "Druckauftrag gedruckt.")
                self.assertTrue(wait_for(self.boxes, timeout=10), self.windows())
                time.sleep(1)
                hosts.grim_pixels(desktop, shot.replace(".png", "-box.png"))
                self.assertTrue(all(floating for _, floating in self.boxes()), self.windows())
                if layer:
                    self.assertEqual(self.layer_surface_place(shot.replace(".png", "-box.png")), (x, y))
                else:
                    self.assertEqual(self.info_window_place(platform), (x, y, True), self.windows())
                pointer.key(hosts.RETURN_KEY)
                thread.join(15)
                self.assertNotIn("error", result)
                if layer:
                    # A double click on the surface opens the credit box.
                    self.assertTrue(wait_for(lambda: not self.boxes(), timeout=5), self.windows())
                    pointer.click(x + 30, y + 22, times=2)
                    self.assertTrue(wait_for(self.boxes, timeout=10), self.windows())
                    hosts.grim_pixels(desktop, "sway-native-info-window-credit-box.png")
                    pointer.key(hosts.RETURN_KEY)
                    self.assertTrue(wait_for(lambda: not self.boxes(), timeout=5), self.windows())
                pointer.close()
                desktop.end(program.proc)
                desktop.stop()


if __name__ == "__main__":
    unittest.main()

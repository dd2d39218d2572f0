"""The program in a Wayland session: weston's headless backend, with XWayland and without X."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import xmlrpc.client

import xdesk
from harness import Program, config, free_port, wait_for

WIDTH, HEIGHT = 1280, 1024


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("weston"):
            raise unittest.SkipTest("weston is not installed")
        cls.runtime = tempfile.mkdtemp(prefix="bolvander-wayland-")
        os.chmod(cls.runtime, 0o700)
        cls.socket = "bolvander-%d" % os.getpid()
        cls.log = os.path.join(cls.runtime, "weston.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=cls.runtime)
        env.pop("DISPLAY", None)
        cls.weston = subprocess.Popen(
            # --debug lets weston-screenshooter take the screenshots.
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--xwayland",
             "--socket=" + cls.socket,
             "--width=%d" % WIDTH, "--height=%d" % HEIGHT, "--idle-time=0", "--log=" + cls.log],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = []

        def x_display():
            with open(cls.log, encoding="utf-8", errors="replace") as f:
                found[:] = re.findall(r"xserver listening on display (:\d+)", f.read())
            return bool(found)
        if not wait_for(lambda: os.path.exists(cls.log) and x_display(), timeout=15):
            cls.weston.kill()
            raise AssertionError("weston did not start its X server")
        cls.x_display = found[0]

    @classmethod
    def tearDownClass(cls):
        cls.weston.terminate()
        cls.weston.wait(10)
        shutil.rmtree(cls.runtime, ignore_errors=True)

    def start(self, port, desktop_env, desktop="", timings=None):
        program = Program(config(port, desktop=desktop), timings=timings)
        program.env.pop("QT_QPA_PLATFORM", None)  # the program chooses
        program.env.pop("DISPLAY", None)
        program.env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket, **desktop_env)
        if "ASAN_OPTIONS" in program.env:
            # Qt's Wayland plugin loads Mesa's software driver and unloads it before the leak check;
            # an allocation of the driver's then stands with a stack the fast unwinder cut at the
            # unloaded driver. These runs are short: the slow unwinder follows the stacks through the
            # libraries, which Debian builds without frame pointers, to the named suppressions.
            program.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        self.addCleanup(program.stop)
        return program.start(port)

    def x(self, *args):
        env = dict(os.environ, DISPLAY=self.x_display)
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=20).stdout

    def screenshot(self, name):
        """The compositor's whole screen, kept with the other screenshots."""
        shots = tempfile.mkdtemp(dir=self.runtime)
        subprocess.run(["weston-screenshooter"], cwd=shots, env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                       WAYLAND_DISPLAY=self.socket), capture_output=True, timeout=30)
        for taken in os.listdir(shots):
            os.makedirs(xdesk.ARTIFACTS, exist_ok=True)
            shutil.move(os.path.join(shots, taken), os.path.join(xdesk.ARTIFACTS, name))

    def test_xwayland_is_preferred_and_places_the_info_window(self):
        port = free_port()
        program = self.start(port, {"DISPLAY": self.x_display}, desktop="Info=1\nXPos=-10\nYPos=10")
        # The info window is an X11 window on XWayland, where the configuration puts it.
        expected = (WIDTH - 10 - 60, 10)

        def placed():
            for window in self.x("xdotool", "search", "--onlyvisible", "--name", "Bolvander").split():
                info = self.x("xwininfo", "-id", window)
                at = re.search(r"Absolute upper-left X:\s+(-?\d+).*?Absolute upper-left Y:\s+(-?\d+)", info, re.S)
                size = re.search(r"Width: (\d+)\s+Height: (\d+)", info)
                if at and size and (int(size.group(1)), int(size.group(2))) == (60, 45):
                    return (int(at.group(1)), int(at.group(2))) == expected
            return False
        self.assertTrue(wait_for(placed, timeout=10))
        self.assertEqual(xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).nop(), True)
        self.screenshot("xwayland-info-window.png")
        self.assertEqual(xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)

    def test_requested_wayland_gives_way_to_xwayland_without_a_layer_shell(self):
        # A session that asks every Qt program for Wayland, on a compositor without a layer shell
        # (weston): the info window could be kept neither in place nor on top there, so the program
        # draws through XWayland, and the log says why, once.
        port = free_port()
        program = self.start(port, {"DISPLAY": self.x_display, "QT_QPA_PLATFORM": "wayland"},
                             desktop="Info=1", timings="startupTick=300")
        program.wait_for_startup_tick()
        self.assertTrue(wait_for(lambda: any(
            "Width: 60" in self.x("xwininfo", "-id", w)
            for w in self.x("xdotool", "search", "--onlyvisible", "--name", "^Bolvander$").split()), timeout=10))
        log = program.log()
        self.assertEqual(log.count("QT_QPA_PLATFORM=wayland: Dieser Wayland-Desktop bietet keine Layer-Shell; "
                                   "Bolvander zeichnet über XWayland (DISPLAY=%s)" % self.x_display), 1, log)
        self.assertNotIn("weder Layer-Shell noch XWayland", log)
        self.assertEqual(xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)

    def test_native_wayland_without_a_layer_shell_says_so_once(self):
        port = free_port()
        program = self.start(port, {}, desktop="Info=1", timings="startupTick=300")
        program.wait_for_startup_tick()
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        self.assertEqual(proxy.nop(), True)
        self.assertEqual(program.log().count("Dieser Wayland-Desktop bietet weder Layer-Shell noch XWayland: Das "
                                             "Desktop-Info-Fenster kann hier nicht über den anderen Fenstern "
                                             "gehalten und nicht an seinen Platz (XPos, YPos) gestellt werden."), 1,
                         program.log())
        self.assertEqual(proxy.quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)

    def test_native_wayland_without_an_x_server(self):
        port = free_port()
        program = self.start(port, {}, desktop="Info=1")
        self.assertEqual(xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).nop(), True)
        time.sleep(1)
        self.screenshot("wayland-info-window.png")
        # Drawn on Wayland: nothing of the program on the X server.
        self.assertEqual(self.x("xdotool", "search", "--name", "Bolvander").split(), [])
        self.assertEqual(xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)


if __name__ == "__main__":
    unittest.main()

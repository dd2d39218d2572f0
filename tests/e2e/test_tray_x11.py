"""The tray item on X11 as a person meets it: no tray at first, then an XEmbed tray that comes late."""

import os
import re
import subprocess
import time
import unittest

import hosts
import xdesk
from harness import Program, config, free_port, wait_for


def docked_icon():
    """Where the program's icon sits in trayer's panel (x, y of its centre), or None."""
    tree = xdesk.window_tree()
    panel = False
    for line in tree.splitlines():
        if '"panel": ("panel" "trayer")' in line:
            panel = True
            continue
        if panel and '("bolvander" "Bolvander")' in line:
            found = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            if found:
                w, h, x, y = map(int, found.groups())
                return x + w // 2, y + h // 2
    return None


def program_windows():
    return set(xdesk.xdotool("search", "--onlyvisible", "--class", "^bolvander$").split())


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
class LateTrayTest(unittest.TestCase):
    def test_credit_in_the_info_window_until_a_tray_comes_then_one_box_per_double_click(self):
        port = free_port()
        program = Program(config(port, extra_programm="Balance Datei={dir}/saldo.txt", desktop="Info=0"),
                          env={"QT_QPA_PLATFORM": "xcb"}, timings=hosts.HOST_TIMINGS)
        program.write("saldo.txt", "Account balance : 12,50\nTotal paid : 1\n")
        self.addCleanup(program.stop)
        program.start(port)
        # No tray when the tray wait after the start-up tick has passed: the info window shows the
        # credit, and not before.
        time.sleep(max(0.0, program.started + hosts.TRAY_DECISION - 0.7 - time.monotonic()))
        self.assertFalse(hosts.info_windows())
        self.assertTrue(wait_for(hosts.info_windows, timeout=4))
        self.assertEqual(hosts.no_tray_lines(program), 1)
        xdesk.screenshot("no-tray.png")

        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--transparent", "false", "--tint", "0xdddddd"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(tray.wait, 5)
        self.addCleanup(tray.kill)
        self.assertTrue(wait_for(lambda: docked_icon() is not None, timeout=5))
        self.assertTrue(wait_for(lambda: not hosts.info_windows(), timeout=3))  # back to Info=0
        xdesk.screenshot("late-xembed-tray.png")

        # The pointer resting on the icon shows its tool tip: the level's hint and the amount, on two
        # lines (the credit of 12.50 is above the default threshold of 2.00).
        x, y = docked_icon()
        before = program_windows()
        xdesk.xdotool("mousemove", "--sync", str(x), str(y))
        self.assertTrue(wait_for(lambda: program_windows() - before, timeout=5), "no tool tip")
        tip = (program_windows() - before).pop()
        left, top, width, height = xdesk.on_screen(tip)
        os.makedirs(xdesk.ARTIFACTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, left, top),
                        os.path.join(xdesk.ARTIFACTS, "xembed-tool-tip.png")], check=True, timeout=30)
        xdesk.screenshot("xembed-tool-tip-screen.png")
        # "Ihr Druckkontingent beträgt: 12.50 Guthabeneinheiten" is far wider than the hint alone, and
        # two lines are taller than one.
        self.assertGreater(width, 250)
        self.assertGreater(height, 28)

        # A double click on the icon shows the credit once.
        xdesk.xdotool("click", "--repeat", "2", "--delay", "60", "1")
        box = xdesk.wait_window("^Bolvander$")
        time.sleep(1)
        self.assertEqual(len(hosts.credit_boxes()), 1)
        xdesk.screenshot("credit-from-tray.png")
        xdesk.key(box, "Return")
        self.assertTrue(wait_for(lambda: not hosts.credit_boxes(), timeout=5))


if __name__ == "__main__":
    unittest.main()

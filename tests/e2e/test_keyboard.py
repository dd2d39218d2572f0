"""The keyboard stays with the user, under each X11 window manager of hosts.X11_WINDOW_MANAGERS: with the
info window shown, a user types in a terminal, a print server's box comes, the user answers it with
Return and types on. Every line typed lands in the terminal, which has the keyboard again after each box;
a double click on the info window still opens the credit box."""

import os
import shutil
import time
import unittest

import hosts
import xdesk
from harness import free_port, wait_for

ROUNDS = 3  # boxes per window manager


def active_window():
    return xdesk.xdotool("getactivewindow").strip()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
@unittest.skipUnless(shutil.which("xterm"), "needs xterm (scripts/install-deps.sh --tests)")
class KeyboardTest(unittest.TestCase):
    def test_keystrokes_stay_in_the_terminal_around_boxes(self):
        ran = 0
        for name, start in hosts.X11_WINDOW_MANAGERS.items():
            if not shutil.which(name):
                print("\n%s: not installed" % name)
                continue
            with self.subTest(window_manager=name):
                ran += 1
                self.type_around_boxes(name, start)
        if not ran:
            self.skipTest("no window manager installed")

    def type_around_boxes(self, name, start_window_manager):
        desktop = hosts.Desktop(system_bus=True)
        program = None
        try:
            start_window_manager(desktop)
            typed_file = os.path.join(desktop.dir, "typed.txt")
            desktop.start(["xterm", "-title", "terminal", "-e", "sh", "-c", "cat > '%s'" % typed_file])
            self.assertTrue(wait_for(lambda: xdesk.visible_windows("^terminal$"), timeout=15))
            terminal = xdesk.visible_windows("^terminal$")[0]
            xdesk.xdotool("windowactivate", "--sync", terminal)
            self.assertTrue(wait_for(lambda: active_window() == terminal, timeout=5), name)
            port = free_port()
            program = hosts.start_program(self, desktop, "ok", port, info="Info=1")
            self.assertTrue(wait_for(hosts.info_windows, timeout=15))
            program.wait_for_startup_tick()
            typed = []

            def type_line(text):
                xdesk.xdotool("type", "--delay", "20", text + "\n")
                typed.append(text)

            type_line("vor dem ersten Kasten")
            box_had_the_keyboard = terminal_active_after = 0
            for round in range(1, ROUNDS + 1):
                thread, result = hosts.message_in_background(port, "Druckauftrag %d gedruckt." % round)
                box = xdesk.wait_window("^Bolvander$")
                # A user answers once the box is there and has the keyboard; a loaded machine may take a while.
                wait_for(lambda: active_window() == box, timeout=5)
                time.sleep(0.3)
                if round == 1:
                    xdesk.screenshot("keyboard-%s-box.png" % name)
                xdesk.xdotool("key", "Return")
                thread.join(5)
                if "value" in result:
                    box_had_the_keyboard += 1
                else:  # the Return went elsewhere: the box is answered as a mouse user would
                    xdesk.key(box, "Return")
                    thread.join(10)
                self.assertNotIn("error", result)
                terminal_active_after += wait_for(lambda: active_window() == terminal, timeout=3)
                type_line("nach Kasten %d" % round)

            # The credit box of a double click on the info window, answered with Return.
            left, top, width, height = xdesk.on_screen(hosts.info_windows()[0])
            xdesk.xdotool("mousemove", "--sync", str(left + width // 2), str(top + height // 2))
            xdesk.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            self.assertTrue(wait_for(hosts.credit_boxes, timeout=10), "%s: no credit box" % name)
            time.sleep(0.7)
            xdesk.xdotool("key", "Return")
            credit_box_answered = wait_for(lambda: not hosts.credit_boxes(), timeout=3)
            for box in hosts.credit_boxes():
                xdesk.key(box, "Return")
            terminal_active_after_credit_box = wait_for(lambda: active_window() == terminal, timeout=3)
            type_line("nach dem Guthaben")

            expected = "".join(line + "\n" for line in typed)
            wait_for(lambda: read(typed_file) == expected, timeout=5)
            landed = read(typed_file).splitlines()
            kept = sum(line in landed for line in typed)
            print("\n%s: typed %d times, %d of %d kept; Return answered %d of %d boxes; the terminal had "
                  "the keyboard after %d of %d boxes; credit box answered with Return: %s, terminal active "
                  "after it: %s" % (name, len(typed), kept, len(typed), box_had_the_keyboard, ROUNDS,
                                    terminal_active_after, ROUNDS, credit_box_answered,
                                    terminal_active_after_credit_box))
            self.assertEqual(read(typed_file), expected, name)
            self.assertEqual(box_had_the_keyboard, ROUNDS, name)
            self.assertEqual(terminal_active_after, ROUNDS, name)
            self.assertTrue(credit_box_answered, name)
            self.assertTrue(terminal_active_after_credit_box, name)
        finally:
            if program:
                program.stop()
            desktop.stop()


if __name__ == "__main__":
    unittest.main()

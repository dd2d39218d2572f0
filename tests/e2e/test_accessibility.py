"""The program as a screen reader meets it: the windows' names, roles and descriptions read over the
accessibility bus (AT-SPI) with pyatspi, as Orca reads them, and the keyboard's way through a box.

The program runs with Qt's accessibility bridge on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON, as when a screen
reader runs) on a private session bus with its own accessibility bus (at-spi-bus-launcher), under
Openbox where it is installed."""

import os
import subprocess
import time
import unittest
import xmlrpc.client

import atspi
import xdesk
from atspi import call_in_background, focused_in, left_edge, role, walk
from harness import Program, config, free_port, wait_for


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb-run)")
@unittest.skipUnless(os.path.exists(atspi.BUS_LAUNCHER), "needs at-spi2-core (scripts/install-deps.sh --tests)")
class ScreenReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = atspi.start_desktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def setUp(self):
        self.port = free_port()
        # 1.50 units at a threshold of 2.00: the info window is yellow, the level low.
        self.program = Program(
            config(self.port, extra_programm="Balance Datei={dir}/saldo.txt\npoorman=2,00\nAlleErlauben=1",
                   desktop="Info=1"),
            env=atspi.program_env(self.desktop),
            timings="startupTick=300")
        self.program.write("saldo.txt", "Account balance : 1,50\nTotal paid : 1\n")
        self.addCleanup(self.program.stop)
        self.program.start(self.port)
        self.proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % self.port)

    def window(self, wanted_role, name=None, timeout=15):
        return atspi.window(self, self.program, wanted_role, name, timeout)

    def info_window(self):
        return self.window("frame")

    def tab_cycle(self, window, box_window_id, count):
        """The names of the controls that Tab visits, from the one that has the focus, as a screen
        reader announces them; pressed count times."""
        self.assertTrue(wait_for(lambda: focused_in(window) is not None, timeout=10), "nothing has the focus")
        visited = [focused_in(window)]
        for _ in range(count):
            before = visited[-1]
            xdesk.key(box_window_id, "Tab")
            self.assertTrue(wait_for(lambda: focused_in(window) not in (None, before), timeout=5),
                            "Tab left the focus on %r" % before.name)
            visited.append(focused_in(window))
        return visited

    def test_info_window_says_the_level_and_the_amount(self):
        info = self.info_window()
        self.assertEqual(info.name, "Druckguthaben gering: 1.50 Guthabeneinheiten")
        time.sleep(0.3)
        xdesk.screenshot("a11y-info-window.png")
        self.assertIn("Doppelklick", info.description)
        self.assertEqual([(role(n), n.name) for n in walk(info) if atspi.showing(n)
                          and role(n) == "label"], [("label", "Druck"), ("label", "Quota")])
        # A message that states the credit changes what the reader is told.
        thread, result = call_in_background(lambda: self.proxy.showDialog(xmlrpc.client.Binary(
            "Damit verfügen Sie über 0,00 Guthabeneinheiten.".encode()), False))
        self.window("alert", "Nachricht des Druckservers")
        spoken = "Druckguthaben ausgeschöpft: 0.00 Guthabeneinheiten"
        self.assertTrue(wait_for(lambda: self.info_window().name == spoken, timeout=10), self.info_window().name)
        xdesk.key(xdesk.wait_window("^Bolvander$"), "Return")
        thread.join(15)
        self.assertNotIn("error", result)

    def test_message_box(self):
        text = "Der Drucker im Raum 1 ist außer Betrieb."
        thread, result = call_in_background(
            lambda: self.proxy.showDialog(xmlrpc.client.Binary(text.encode()), False))
        box = self.window("alert", "Nachricht des Druckservers")
        nodes = [(role(n), n.name) for n in walk(box)]
        self.assertIn(("label", text), nodes)
        self.assertIn(("push button", "OK"), nodes)
        self.assertEqual(focused_in(box).name, "OK")
        # The box carries the program's icon for the task bar and the window list.
        window_id = xdesk.wait_window("^Bolvander$")
        icon = subprocess.run(["xprop", "-id", window_id, "_NET_WM_ICON"], capture_output=True, text=True,
                              timeout=20).stdout
        self.assertIn("_NET_WM_ICON(CARDINAL)", icon)
        time.sleep(0.3)
        xdesk.screenshot("a11y-message.png")
        self.assertEqual(xdesk.answer_with_return(window_id, thread, result).data, b"OK")

    def test_cost_confirmation_and_its_tab_order(self):
        text = "Ihr Auftrag hat 2 Seiten und wird 0,40 Guthabeneinheiten kosten. Soll er gedruckt werden?"
        thread, result = call_in_background(
            lambda: self.proxy.showDialog(xmlrpc.client.Binary(text.encode()), True))
        box = self.window("alert", "Druckkosten bestätigen")
        self.assertIn("Ja druckt den Auftrag", box.description)
        buttons = {n.name: n for n in walk(box) if role(n) == "push button"}
        self.assertEqual(sorted(buttons), ["Abbrechen", "Ja", "Ja, alle"])
        self.assertEqual(buttons["Ja"].description, "Den Auftrag drucken")
        self.assertEqual(buttons["Abbrechen"].description, "Den Auftrag nicht drucken")
        self.assertIn("alle weiteren Aufträge", buttons["Ja, alle"].description)
        self.assertIn(("label", text), [(role(n), n.name) for n in walk(box)])
        # Tab goes through the buttons in the order they stand, from left to right, and back to the first;
        # the focus starts on "Ja", the default button.
        window_id = xdesk.wait_window("^Bolvander$")
        visited = self.tab_cycle(box, window_id, 3)
        names = [n.name for n in visited]
        print("\nTab order in the cost confirmation:", " -> ".join(names))
        self.assertEqual(names[0], "Ja")
        self.assertEqual(names[3], names[0])
        self.assertEqual(sorted(names[:3]), ["Abbrechen", "Ja", "Ja, alle"])
        by_place = sorted(buttons.values(), key=left_edge)
        start = [b.name for b in by_place].index("Ja")
        self.assertEqual(names[:3], [b.name for b in (by_place[start:] + by_place[:start])])
        # Back on "Ja", Return answers yes: the cost is deducted, and the info window says so.
        self.assertEqual(xdesk.answer_with_return(window_id, thread, result).data, b"OK")
        self.assertTrue(wait_for(lambda: self.info_window().name == "Druckguthaben gering: 1.10 Guthabeneinheiten",
                                 timeout=10), self.info_window().name)

    def test_data_entry_dialog(self):
        B = xmlrpc.client.Binary
        thread, result = call_in_background(lambda: self.proxy.askDatas(
            [B("Benutzername:".encode()), B("Kennwort:".encode())], ["login", "password"],
            {"login": B(b"anna"), "password": B(b"")}))
        dialog = self.window("dialog", "Bitte Daten eingeben")
        self.assertIn("Druckserver", dialog.description)
        nodes = [(role(n), n.name) for n in walk(dialog)]
        self.assertIn(("text", "Benutzername:"), nodes)
        self.assertIn(("password text", "Kennwort:"), nodes)
        ok = [n for n in walk(dialog) if role(n) == "push button"]
        self.assertEqual([(n.name, n.description) for n in ok], [("OK", "Die Angaben an den Druckserver senden")])
        # The fields from the top down, then OK, and round again.
        window_id = xdesk.wait_window("^Bitte Daten eingeben$", min_width=200)
        visited = [n.name for n in self.tab_cycle(dialog, window_id, 3)]
        print("\nTab order in the data-entry dialog:", " -> ".join(visited))
        self.assertEqual(visited, ["Benutzername:", "Kennwort:", "OK", "Benutzername:"])
        self.assertEqual(xdesk.answer_with_return(window_id, thread, result)["login"].data, b"anna")


if __name__ == "__main__":
    unittest.main()

"""The program as a screen reader meets it: the windows' names, roles and descriptions read over the
accessibility bus (AT-SPI) with pyatspi, as Orca reads them, and the keyboard's way through a box.

The program runs with Qt's accessibility bridge on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON, as when a screen
reader runs) on a private session bus with its own accessibility bus (at-spi-bus-launcher), under
Openbox where it is installed."""

import os
import shutil
import subprocess
import sys
import threading
import time
import unittest
import xmlrpc.client

import hosts
import xdesk
from harness import Program, config, free_port, wait_for

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

pyatspi = None  # imported once the private session bus is there: it connects on import


def call_in_background(call):
    result = {}

    def run():
        try:
            result["value"] = call()
        except Exception as error:  # noqa: BLE001 - reported by the test's assertion
            result["error"] = error
    thread = threading.Thread(target=run)
    thread.start()
    return thread, result


def walk(node):
    """The node and everything below it, as a screen reader's review goes through a window."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def role(node):
    """The node's role by pyatspi's fixed names: AT-SPI's own names changed between releases (2.56
    calls a push button "button"), while the role a screen reader announces did not."""
    return pyatspi.ROLE_NAMES.get(node.getRole(), node.getRoleName())


def focused_in(window):
    """The control with the keyboard focus: the innermost node that says it is focused (a button row
    whose focus goes on to a button says so too)."""
    focused = [node for node in walk(window) if node.getState().contains(pyatspi.STATE_FOCUSED)]
    return focused[-1] if focused and focused[-1] is not window else None


def left_edge(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb-run)")
@unittest.skipUnless(os.path.exists(BUS_LAUNCHER), "needs at-spi2-core (scripts/install-deps.sh --tests)")
class ScreenReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = hosts.Desktop()
        try:
            if shutil.which("openbox"):
                hosts.start_window_manager(cls.desktop, ["openbox", "--sm-disable"], "openbox.log")
            cls.desktop.start([BUS_LAUNCHER, "--launch-immediately"], log="at-spi.log")
            bus = cls.desktop.env["DBUS_SESSION_BUS_ADDRESS"]
            if not wait_for(lambda: "org.a11y.Bus" in cls.desktop.run(
                    ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"]).stdout, timeout=15):
                raise AssertionError("the accessibility bus did not start:\n" + cls.desktop.log("at-spi.log"))
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus
            global pyatspi
            try:
                import pyatspi as module
            except ImportError:
                raise unittest.SkipTest("needs python3-pyatspi for %s (scripts/install-deps.sh --tests)"
                                        % sys.executable)
            pyatspi = module
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def setUp(self):
        self.port = free_port()
        # 1.50 units at a threshold of 2.00: the info window is yellow, the level low.
        self.program = Program(
            config(self.port, extra_programm="Balance Datei={dir}/saldo.txt\npoorman=2,00\nAlleErlauben=1",
                   desktop="Info=1"),
            env={"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                 "DBUS_SESSION_BUS_ADDRESS": self.desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                 "XDG_RUNTIME_DIR": self.desktop.runtime},
            timings="startupTick=300")
        self.program.write("saldo.txt", "Account balance : 1,50\nTotal paid : 1\n")
        self.addCleanup(self.program.stop)
        self.program.start(self.port)
        self.proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % self.port)

    def application(self):
        """The program's node on the accessibility bus, found by its process."""
        found = []

        def registered():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.program.proc.pid:
                        found[:] = [app]
                        return True
                except Exception:  # noqa: BLE001 - an application that just went away
                    pass
            return False
        self.assertTrue(wait_for(registered, timeout=15), "the program is not on the accessibility bus")
        return found[0]

    def window(self, wanted_role, name=None, timeout=15):
        """The program's top-level window of that role (and name), once a screen reader can see it."""
        found = []

        def there():
            app = self.application()
            for i in range(app.childCount):
                w = app.getChildAtIndex(i)
                if w is not None and role(w) == wanted_role and (name is None or w.name == name) \
                        and w.getState().contains(pyatspi.STATE_SHOWING):
                    found[:] = [w]
                    return True
            return False
        self.assertTrue(wait_for(there, timeout=timeout), "no %s %r among %s" % (
            wanted_role, name, [(role(w), w.name) for w in walk(self.application()) if w is not None][:40]))
        return found[0]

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
        self.assertEqual([(role(n), n.name) for n in walk(info) if n.getState().contains(pyatspi.STATE_SHOWING)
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

"""The user's path in each language the configuration can choose: every text the program shows on it (the
info window, the print server's boxes, the data-entry dialog, the credit box, the tray item's tooltip and
menu, the about box, the desktop notifications), read as a screen reader reads the windows and as a tray
host and a notification service receive the rest over the session bus.

In English no German text of the program is left (the print server's own texts are shown as sent); the
German default is the program's texts as written, with none of the English ones."""

import os
import re
import shutil
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree
import xmlrpc.client

import atspi
import hosts
import xdesk
from atspi import call_in_background, role, walk
from harness import Program, config, free_port, wait_for

TRANSLATIONS = os.path.join(os.path.dirname(__file__), "..", "..", "i18n", "bolvander_en.ts")

# What the print server sends on the path; shown as sent in every language.
CREDIT_MESSAGE = "Damit verfügen Sie über 1,50 Guthabeneinheiten."
COST_QUESTION = "Ihr Auftrag hat 2 Seiten und wird 0,40 Guthabeneinheiten kosten. Soll er gedruckt werden?"
PROMPTS = ["Benutzername:", "Kennwort:"]
USED_UP_MESSAGE = "Ihr Druckkontingent ist vollständig aufgebraucht."
SERVER_TEXTS = [CREDIT_MESSAGE, COST_QUESTION, USED_UP_MESSAGE] + PROMPTS

GERMAN = {
    "info window": "Druckguthaben ausreichend: 5.00 Guthabeneinheiten",
    "info labels": ["Druck", "Quota"],
    "message box": "Nachricht des Druckservers",
    "info window after": "Druckguthaben gering: 1.50 Guthabeneinheiten",
    "confirmation": "Druckkosten bestätigen",
    "buttons": ["Abbrechen", "Ja", "Ja, alle"],
    "data entry": "Bitte Daten eingeben",
    "credit box": "Druckguthaben",
    "credit box text": "Ihr Druckkontingent beträgt:\n\n1.50 Guthabeneinheiten",
    "tooltip": ("DruckQuota Gering", "Ihr Druckkontingent beträgt: 1.50 Guthabeneinheiten"),
    "menu": ["Über Bolvander", "Desktop Info"],
    "about box": "Meldung von Bolvander",
    "about line": 'Lesen Sie die beigelegte Datei "liesmich"!',
    "notifications": [("Druckguthaben gering", "Ihr Druckkontingent beträgt nur noch 1.50 Guthabeneinheiten."),
                      ("Druckguthaben ausgeschöpft",
                       "Ihr Druckkontingent ist ausgeschöpft: 0.00 Guthabeneinheiten.")],
}
ENGLISH = {
    "info window": "Print credit sufficient: 5.00 Guthabeneinheiten",
    "info labels": ["Print", "Quota"],
    "message box": "Message from the print server",
    "info window after": "Print credit low: 1.50 Guthabeneinheiten",
    "confirmation": "Confirm the cost of printing",
    "buttons": ["Cancel", "Yes", "Yes to all"],
    "data entry": "Please enter data",
    "credit box": "Print credit",
    "credit box text": "Your print credit is:\n\n1.50 Guthabeneinheiten",
    "tooltip": ("Print quota low", "Your print credit is: 1.50 Guthabeneinheiten"),
    "menu": ["About Bolvander", "Desktop Info"],
    "about box": "Message from Bolvander",
    "about line": 'Read the enclosed file "liesmich" (in German)!',
    "notifications": [("Print credit low", "Your print credit is down to 1.50 Guthabeneinheiten."),
                      ("Print credit used up", "Your print credit is used up: 0.00 Guthabeneinheiten.")],
}
# What the configuration says, the session's languages, what the user meets.
CASES = {
    "default": ("", {}, GERMAN),
    "de": ("Sprache=de", {"LANG": "en_US.UTF-8"}, GERMAN),
    "en": ("Sprache=en", {"LANG": "de_DE.UTF-8"}, ENGLISH),
    "auto, English session": ("Sprache=auto", {"LANG": "en_GB.UTF-8"}, ENGLISH),
    "auto, German session": ("Sprache=auto", {"LANG": "de_AT.UTF-8"}, GERMAN),
    "auto, French session": ("Sprache=auto", {"LANG": "fr_FR.UTF-8"}, ENGLISH),
}


def translations():
    """The program's texts as written and in English, from the translation source kept beside the code."""
    pairs = []
    for message in ElementTree.parse(TRANSLATIONS).iter("message"):
        pairs.append((message.findtext("source"), message.findtext("translation")))
    return pairs


def fragments(text):
    """The pieces of a text that stand as they are in what is shown (around placeholders, line breaks
    and the shortcut's '&'), long enough not to match inside other words by chance."""
    return [piece.strip() for piece in re.split(r"%\d|\n+", text.replace("&", "")) if len(piece.strip()) >= 4]


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
@unittest.skipUnless(os.path.exists(atspi.BUS_LAUNCHER), "needs at-spi2-core (scripts/install-deps.sh --tests)")
@unittest.skipUnless(shutil.which("dunst"), "needs dunst (scripts/install-deps.sh --tests)")
class LanguageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = atspi.start_desktop()
        try:
            daemon = cls.desktop.start(["dunst"], log="dunst.log")
            # The name is this dunst's before the first notification.
            if not hosts.holds_name(cls.desktop, daemon, "org.freedesktop.Notifications"):
                raise AssertionError("dunst did not take the notification service's name:\n"
                                     + cls.desktop.log("dunst.log"))
            # Every notification on the bus, with its texts.
            cls.desktop.start(["dbus-monitor", "--session",
                               "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                              log="monitor.log")
            if not wait_for(lambda: "NameAcquired" in cls.desktop.log("monitor.log"), timeout=10):
                raise AssertionError("dbus-monitor did not start")
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def notifications(self, since):
        """The (summary, body) of every notification after the first since bytes of the monitor's log."""
        return [call[1:3] for call in hosts.notify_calls(self.desktop.log("monitor.log")[since:])]

    def item_owner(self, program):
        """The connection that serves the program's tray item."""
        # The program's accessibility bridge has a connection of its own.
        for name in hosts.connections_of(self.desktop, program.proc.pid):
            if self.desktop.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path",
                                 "/MenuBar"]).stdout.count("com.canonical.dbusmenu"):
                return name
        raise AssertionError("the program serves no tray item on the session bus")

    def bus(self, program, path, interface, method, *args):
        """A call to the program's tray item on the session bus, as a tray host makes it."""
        out = self.desktop.run(["gdbus", "call", "--session", "--dest", self.item_owner(program), "--object-path",
                                path, "--method", "%s.%s" % (interface, method), *args])
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def box(self, program, name):
        """The texts of the program's box with that accessible name, and its X window."""
        box = atspi.window(self, program, "alert", name)
        texts = [box.name, box.description] + [t for n in walk(box) for t in (n.name, n.description)]
        return [t for t in texts if t], xdesk.wait_window("^Bolvander$")

    def user_path(self, language_line, session, shots):
        """Goes the user's path; returns what was met, by the keys of the expected tables, and every text
        the program showed."""
        port = free_port()
        program = Program(
            config(port, extra_programm="Balance Datei={dir}/saldo.txt\npoorman=2,00\nAlleErlauben=1\n"
                   + language_line, desktop="Info=1\nMenue=1"),
            env=dict(atspi.program_env(self.desktop), LANGUAGE="", LC_ALL="", LC_MESSAGES="", **session),
            timings="startupTick=300")
        program.write("saldo.txt", "Account balance : 5,00\nTotal paid : 1\n")
        monitored = len(self.desktop.log("monitor.log"))
        self.desktop.run(["dunstctl", "close-all"])  # the path before's notifications
        program.start(port)
        try:
            return self.go_users_path(program, port, monitored, shots)
        finally:
            program.stop()

    def go_users_path(self, program, port, monitored, shots):
        """The path itself, with the program started."""
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        met, shown = {}, []

        info = atspi.window(self, program, "frame")
        met["info window"] = info.name
        met["info labels"] = [n.name for n in walk(info) if role(n) == "label" and atspi.showing(n)]
        shown += [info.name, info.description] + met["info labels"]

        # A message that makes the credit low: a notification.
        thread, result = call_in_background(lambda: proxy.showDialog(xmlrpc.client.Binary(CREDIT_MESSAGE.encode()),
                                                                     False))
        box = atspi.window(self, program, "alert")
        met["message box"] = box.name
        texts, window = self.box(program, box.name)
        shown += texts
        xdesk.answer_with_return(window, thread, result)
        self.assertTrue(wait_for(lambda: "1.50" in atspi.window(self, program, "frame").name, timeout=10))
        met["info window after"] = atspi.window(self, program, "frame").name

        # The cost of a job, not printed.
        thread, result = call_in_background(lambda: proxy.showDialog(xmlrpc.client.Binary(COST_QUESTION.encode()),
                                                                     True))
        box = atspi.window(self, program, "alert")
        met["confirmation"] = box.name
        met["buttons"] = sorted(n.name for n in walk(box) if role(n) == "push button")
        texts, window = self.box(program, box.name)
        shown += texts
        xdesk.screenshot(shots + "-confirmation.png")
        xdesk.key(window, "Escape")
        thread.join(15)
        self.assertNotIn("error", result)

        # The data-entry dialog.
        B = xmlrpc.client.Binary
        thread, result = call_in_background(lambda: proxy.askDatas(
            [B(p.encode()) for p in PROMPTS], ["login", "password"], {"login": B(b"anna"), "password": B(b"")}))
        dialog = atspi.window(self, program, "dialog")
        met["data entry"] = dialog.name
        shown += [t for n in walk(dialog) for t in (n.name, n.description) if t]
        window = xdesk.wait_window("^%s$" % re.escape(dialog.name), min_width=200)
        xdesk.screenshot(shots + "-data-entry.png")
        self.assertEqual(xdesk.answer_with_return(window, thread, result)["login"].data, b"anna")

        # The credit box, by a double click on the info window.
        info_window = hosts.info_windows()[0]
        xdesk.xdotool("mousemove", "--window", info_window, "30", "22", "click", "--repeat", "2", "1")
        box = atspi.window(self, program, "alert")
        met["credit box"] = box.name
        texts, window = self.box(program, box.name)
        met["credit box text"] = [n.name for n in walk(box) if role(n) == "label" and n.name][0]
        shown += texts
        xdesk.key(window, "Return")
        self.assertTrue(wait_for(lambda: not hosts.credit_boxes(), timeout=10))

        # The tray item's tooltip and menu, as a StatusNotifier host reads them.
        tool_tip = self.bus(program, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                            "org.kde.StatusNotifierItem", "ToolTip")
        title, text = re.search(r"'((?:[^'\\]|\\.)*)', '((?:[^'\\]|\\.)*)'\)>", tool_tip).groups()
        met["tooltip"] = (title, text)
        shown += [title, text]
        layout = self.bus(program, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "0", "int32 -1", "[]")
        items = re.findall(r"\((\d+), \{([^{}]*)\}", layout)
        visible = [(int(i), re.search(r"'label': <'([^']*)'>", props).group(1)) for i, props in items
                   if "'label'" in props and "'visible': <false>" not in props]
        met["menu"] = [label for _, label in visible]
        shown += met["menu"]

        # The about box, from the menu as a host clicks it.
        about = visible[0][0]
        click = subprocess.Popen(self.desktop.command(
            ["gdbus", "call", "--session", "--dest", self.item_owner(program), "--object-path", "/MenuBar",
             "--method", "com.canonical.dbusmenu.Event", str(about), "clicked", "<0>", "0"]),
            env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(click.wait, 20)
        box = atspi.window(self, program, "alert")
        met["about box"] = box.name
        texts, window = self.box(program, box.name)
        met["about line"] = [t for t in texts if "liesmich" in t][-1].splitlines()[-1]
        shown += texts
        xdesk.key(window, "Return")
        self.assertTrue(wait_for(lambda: not hosts.credit_boxes(), timeout=10))

        # The credit used up: the second notification.
        thread, result = call_in_background(lambda: proxy.showDialog(B(USED_UP_MESSAGE.encode()), False))
        box = atspi.window(self, program, "alert")
        texts, window = self.box(program, box.name)
        shown += texts
        xdesk.answer_with_return(window, thread, result)
        self.assertTrue(wait_for(lambda: len(self.notifications(monitored)) >= 2, timeout=10),
                        self.notifications(monitored))
        met["notifications"] = self.notifications(monitored)
        shown += [t for pair in met["notifications"] for t in pair]
        return met, shown

    def test_each_language_on_the_users_path(self):
        pairs = translations()
        english_only = [t for source, t in pairs if t != source]
        german_only = [source for source, t in pairs if t != source]
        for name, (line, session, expected) in CASES.items():
            with self.subTest(name):
                met, shown = self.user_path(line, session, "language-" + re.sub(r"\W+", "-", name))
                self.assertEqual({k: met[k] for k in expected}, expected)
                program_texts = [t for t in shown if t not in SERVER_TEXTS]
                foreign = english_only if expected is GERMAN else german_only
                left = sorted({piece for t in program_texts for text in foreign for piece in fragments(text)
                               if piece in t})
                self.assertEqual(left, [], "texts of the other language among %s" % program_texts)
                if expected is ENGLISH:
                    # The unit's name is the print server's word; apart from it, no German letters.
                    self.assertEqual([t for t in program_texts
                                      if re.search("[äöüÄÖÜß]", t.replace("Guthabeneinheiten", ""))], [])


if __name__ == "__main__":
    unittest.main()

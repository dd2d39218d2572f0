"""The program on a real X display with a system tray, answered with xdotool."""

import base64
import os
import socket
import struct
import subprocess
import threading
import time
import unittest
import xmlrpc.client

import xdesk
from harness import Program, classic_request, config, free_port, method_body, wait_for


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # trayer is the system tray the tray icons dock into.
        cls.tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                     "--height", "24", "--transparent", "false", "--tint", "0xdddddd"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    @classmethod
    def tearDownClass(cls):
        cls.tray.kill()
        cls.tray.wait(5)

    def start(self, extra="", desktop="Info=1"):
        port = free_port()
        env = {"QT_QPA_PLATFORM": "xcb"}
        program = Program(config(port, extra_programm="Balance Datei={dir}/saldo.txt\n" + extra, desktop=desktop),
                          env=env, timings="startupTick=300")
        program.write("saldo.txt", "Account balance : 12,50\nTotal paid : 1\n")
        self.addCleanup(program.stop)
        program.start(port)
        self.url = "http://127.0.0.1:%d" % port
        self.proxy = xmlrpc.client.ServerProxy(self.url)
        return program

    def in_background(self, call):
        result = {}

        def run():
            try:
                result["value"] = call()
            except Exception as e:  # noqa: BLE001 - reported by the test
                result["error"] = e
        thread = threading.Thread(target=run)
        thread.start()
        return thread, result

    def test_cost_confirmed_with_yes(self):
        program = self.start(extra="AlleErlauben=1")
        program.wait_for_startup_tick()  # the tray icon docks at the tick
        text = ("Damit verfügen Sie über 12,50 Guthabeneinheiten. Ihr Auftrag hat 2 Seiten und wird "
                "0,40 Guthabeneinheiten kosten. Soll er gedruckt werden?")
        thread, result = self.in_background(
            lambda: self.proxy.showDialog(xmlrpc.client.Binary(text.encode()), True))
        box = xdesk.wait_window("^Bolvander$")
        time.sleep(0.5)
        xdesk.screenshot("confirmation.png")
        # "Ja" is the default button.
        self.assertEqual(xdesk.answer_with_return(box, thread, result).data, b"OK")
        self.assertTrue(wait_for(lambda: "Benutzer: OK" in program.log()))
        self.assertIs(self.proxy.quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)

    def test_long_confirmation_fits_and_nop_goes_on(self):
        program = self.start(extra="AlleErlauben=1")
        text = "Dokument <b>bericht.pdf</b> mit sehr langem Namen " * (600 * 1024 // 50)
        started = time.monotonic()
        thread, result = self.in_background(
            lambda: self.proxy.showDialog(xmlrpc.client.Binary(text.encode()), True))
        # nop is answered while the box opens.
        slowest = 0.0
        while time.monotonic() - started < 3:
            t = time.monotonic()
            self.assertIs(xmlrpc.client.ServerProxy(self.url).nop(), True)
            slowest = max(slowest, time.monotonic() - t)
        # Laying out the whole text at once blocked the program for seconds;
        # now the slowest nop waits a small fraction of that. A sanitizer
        # build runs about three times slower, more on a loaded machine.
        print("slowest nop while the box opened: %.3f s" % slowest)
        self.assertLess(slowest, 3.0 if os.environ.get("BOLVANDER_HARDENED") == "1" else 9.0)
        box = xdesk.wait_window("^Bolvander$")
        left, top, width, height = xdesk.geometry(box)
        screen_width, screen_height = xdesk.screen_size()
        self.assertGreaterEqual(left, 0)
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(left + width, screen_width)
        self.assertLessEqual(top + height, screen_height)
        time.sleep(0.3)
        xdesk.screenshot("long-confirmation.png")
        # "Ja" is the first of three buttons of 96 x 28 at the bottom right, 12 px from the edges.
        xdesk.click(box, width - 12 - 3 * 96 - 2 * 6 + 48, height - 12 - 14)
        thread.join(15)
        self.assertNotIn("error", result)
        self.assertEqual(result["value"].data, b"OK")
        self.assertTrue(wait_for(lambda: "Benutzer: OK" in program.log()))
        self.assertNotIn("Benutzer: OK + alle folgenden", program.log())

    def test_answer_to_a_peer_that_ends_its_side_or_resets(self):
        # A print server that shuts down its sending side after the request still
        # reads: the user's yes reaches it, and the cost is deducted (12.50 less
        # 11.00 is low: the info window turns yellow). One that resets while the
        # box is open is gone: the log says so, and nothing is deducted.
        text = ("Damit verfügen Sie über 12,50 Guthabeneinheiten. Ihr Auftrag hat 2 Seiten und wird "
                "11,00 Guthabeneinheiten kosten. Soll er gedruckt werden?")
        params = "<param><value><base64>%s</base64></value></param>\n<param><value><boolean>1</boolean></value></param>\n"
        body = method_body("showDialog", params % base64.b64encode(text.encode()).decode())
        header, body = classic_request(body)
        for ending, colour in (("half-close", "#ffff00"), ("reset", "#008000")):
            with self.subTest(ending):
                program = self.start(desktop="Info=1\nXPos=-10\nYPos=10\ngruen=$008000\ngelb=$00FFFF")
                info = xdesk.wait_window("^Bolvander$", min_width=60)
                left, top, _, _ = xdesk.on_screen(info)
                peer = socket.create_connection(("127.0.0.1", int(self.url.rsplit(":", 1)[1])), timeout=20)
                peer.sendall(header + body)
                if ending == "half-close":
                    peer.shutdown(socket.SHUT_WR)
                box = xdesk.wait_window("^Bolvander$")
                if ending == "reset":
                    peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    peer.close()
                    time.sleep(0.3)
                xdesk.key(box, "Return")  # "Ja"
                if ending == "half-close":
                    data = b""
                    while chunk := peer.recv(65536):
                        data += chunk
                    peer.close()
                    self.assertTrue(data.endswith(b"</methodResponse>") and b"T0s=" in data, data)  # "OK"
                    self.assertTrue(wait_for(lambda: "Benutzer: OK" in program.log()))
                    self.assertNotIn("nicht zugestellt", program.log())
                else:
                    self.assertTrue(wait_for(lambda: "konnte nicht zugestellt werden" in program.log()))
                self.assertTrue(wait_for(lambda: xdesk.pixel(left + 2, top + 2) == colour),
                                "%s: the info window is %s" % (ending, xdesk.pixel(left + 2, top + 2)))
                xdesk.screenshot("answer-after-%s.png" % ending)
                self.assertIs(self.proxy.quitApplication(), True)
                self.assertEqual(program.proc.wait(10), 0)

    def test_markup_in_a_message_is_shown_as_sent(self):
        self.start(desktop="Info=0")
        text = "Datei <b>bericht.pdf</b> wurde gedruckt.\nZweite Zeile: <i>Name</i> &amp; mehr <img src=x>"
        thread, result = self.in_background(
            lambda: self.proxy.showDialog(xmlrpc.client.Binary(text.encode()), False))
        box = xdesk.wait_window("^Bolvander$")
        time.sleep(0.5)
        xdesk.screenshot("markup-message.png")
        self.assertEqual(xdesk.answer_with_return(box, thread, result).data, b"OK")

    def test_ask_datas_returns_what_was_typed(self):
        program = self.start(desktop="Info=0")
        labels = [xmlrpc.client.Binary("Benutzername:".encode()), xmlrpc.client.Binary("Kennwort:".encode())]
        defaults = {"login": xmlrpc.client.Binary(b"anna"), "password": xmlrpc.client.Binary(b"")}
        thread, result = self.in_background(lambda: self.proxy.askDatas(labels, ["login", "password"], defaults))
        dialog = xdesk.wait_window("^Bitte Daten eingeben$", min_width=200)
        time.sleep(0.5)
        xdesk.key(dialog, "ctrl+a")
        xdesk.focus_and_type(dialog, "bert")
        xdesk.key(dialog, "Tab")
        xdesk.focus_and_type(dialog, "geheim!")
        time.sleep(0.3)
        xdesk.screenshot("data-entry.png")
        xdesk.click_data_entry_ok(dialog)
        thread.join(15)
        self.assertNotIn("error", result)
        answer = result["value"]
        self.assertEqual(answer["isValid"], True)
        self.assertEqual(answer["login"].data, b"bert")
        self.assertEqual(answer["password"].data, b"geheim!")
        self.assertNotIn("geheim", program.log())

    def test_ask_datas_answered_with_keys_only(self):
        # Typed and answered without the mouse: Return in the field, Tab to OK and Return, or
        # Escape, which closes the dialog as its close box does; each sends what was typed.
        program = self.start(desktop="Info=0")
        labels = [xmlrpc.client.Binary("Benutzername:".encode()), xmlrpc.client.Binary("Kennwort:".encode())]
        defaults = {"login": xmlrpc.client.Binary(b"anna"), "password": xmlrpc.client.Binary(b"")}
        for keys in (["Return"], ["Tab", "Return"], ["Escape"]):
            with self.subTest(keys=" ".join(keys)):
                thread, result = self.in_background(
                    lambda: self.proxy.askDatas(labels, ["login", "password"], defaults))
                dialog = xdesk.wait_window("^Bitte Daten eingeben$", min_width=200)
                time.sleep(0.5)
                xdesk.key(dialog, "ctrl+a")
                xdesk.xdotool("type", "--delay", "30", "bert")
                xdesk.xdotool("key", "Tab")
                xdesk.xdotool("type", "--delay", "30", "geheim!")
                if keys == ["Return"]:
                    xdesk.screenshot("data-entry-keys.png")
                xdesk.xdotool("key", *keys)
                thread.join(5)
                answered_by_keys = not thread.is_alive()
                if not answered_by_keys:  # OK answers, so that the next case can run
                    xdesk.click_data_entry_ok(dialog)
                    thread.join(10)
                self.assertTrue(answered_by_keys)
                self.assertNotIn("error", result)
                answer = result["value"]
                self.assertEqual(answer["login"].data, b"bert")
                self.assertEqual(answer["password"].data, b"geheim!")
                self.assertTrue(wait_for(lambda: not xdesk.visible_windows("^Bitte Daten eingeben$")))
        self.assertNotIn("geheim", program.log())

    def test_debug_window_from_the_menu(self):
        self.start(extra="debug=1", desktop="Info=1\nXPos=-10\nYPos=10")
        info = xdesk.wait_window("^Bolvander$", min_width=60)
        left, top, _, _ = xdesk.geometry(info)
        xdesk.xdotool("mousemove", "--sync", str(left + 30), str(top + 10))
        xdesk.xdotool("click", "3")  # the popup menu
        time.sleep(0.5)
        xdesk.xdotool("key", "Down", "Down", "Return")  # "Über Bolvander", "Debug Window"
        window = xdesk.wait_window("^Debug  -  Version 1.82$", min_width=600)
        time.sleep(0.5)
        self.assertEqual(xdesk.geometry(window), (40, 40, 642, 572))
        xdesk.screenshot("debug-window.png")
        self.assertIs(self.proxy.quitApplication(), True)

    def test_window_manager_close_does_not_end_the_program(self):
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (wm.kill(), wm.wait(5)))
        time.sleep(1)
        program = self.start(desktop="Info=1")
        info = xdesk.wait_window("^Bolvander$", min_width=60)
        # A message brings the info window forward before its box, as every box of the print server does.
        thread, result = self.in_background(
            lambda: self.proxy.showDialog(xmlrpc.client.Binary("Ihr Auftrag wurde gedruckt.".encode()), False))
        box = xdesk.wait_window("^Bolvander$")
        xdesk.key(box, "Return")
        thread.join(15)
        self.assertEqual(result["value"].data, b"OK")
        # Alt+F4 on the info window: the window manager asks it to close.
        xdesk.key(info, "alt+F4")
        time.sleep(1)
        self.assertIsNone(program.proc.poll(), "a close from the window manager ended the program")
        self.assertIs(self.proxy.nop(), True)
        self.assertNotIn("Bolvander vom User beendet.", program.log())
        self.assertIs(self.proxy.quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)

    def test_second_instance_on_the_same_port(self):
        first = self.start(desktop="Info=0")
        port = int(self.proxy._ServerProxy__host.split(":")[1])
        second = Program(config(port), env={"QT_QPA_PLATFORM": "xcb"})
        self.addCleanup(second.stop)
        second.start()
        box = xdesk.wait_window("^Bolvander$")
        self.assertIn(box, xdesk.xdotool("search", "--pid", str(second.proc.pid)).split())
        self.assertTrue(wait_for(lambda: "Error on bind [98]" in second.log()))
        self.assertIn("TCP-Fehler (", second.log())
        xdesk.screenshot("address-in-use.png")
        self.assertIs(self.proxy.nop(), True)  # the first one keeps serving
        xdesk.key(box, "Return")
        self.assertIs(self.proxy.nop(), True)
        self.assertIsNone(first.proc.poll())


if __name__ == "__main__":
    unittest.main()

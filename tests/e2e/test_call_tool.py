"""bolvander-call against the running program, as an administrator checks a workstation."""

import os
import socket
import subprocess
import threading
import time
import unittest

import xdesk
from harness import Program, config, free_port

TOOL = os.environ.get("BOLVANDER_CALL", os.path.join(os.path.dirname(__file__), "../../build/tools/bolvander-call"))


def call(*args, timeout=30):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=timeout)


class CallToolTest(unittest.TestCase):
    def start(self, client_ip="127.0.0.1"):
        port = free_port()
        program = Program(config(port, client_ip=client_ip), env={"QT_QPA_PLATFORM": "xcb"}
                          if os.environ.get("DISPLAY") else None)
        self.addCleanup(program.stop)
        program.start(port)
        return program, "127.0.0.1:%d" % port

    def test_nop_and_quit(self):
        program, target = self.start()
        result = call(target, "nop")
        self.assertEqual((result.returncode, result.stdout), (0, "boolean: 1\n"))
        result = call(target, "quitApplication")
        self.assertEqual((result.returncode, result.stdout), (0, "boolean: 1\n"))
        self.assertEqual(program.proc.wait(10), 0)

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb-run)")
    def test_show_dialog_and_ask_datas(self):
        program, target = self.start()
        results = {}

        def run(name, *args):
            results[name] = call(target, *args)

        t = threading.Thread(target=run, args=("confirm", "showDialog", "Der Druck und wird 1,00 "
                                               "Guthabeneinheiten kosten.", "--confirm"))
        t.start()
        box = xdesk.wait_window("^Bolvander$")
        time.sleep(0.3)
        xdesk.key(box, "Escape")  # cancel
        t.join(20)
        self.assertEqual((results["confirm"].returncode, results["confirm"].stdout), (0, "base64: CANCEL\n"))

        t = threading.Thread(target=run, args=("ask", "askDatas", "Login:=login=anna", "Kennwort:=password="))
        t.start()
        dialog = xdesk.wait_window("^Bitte Daten eingeben$", min_width=200)
        time.sleep(0.3)
        xdesk.key(dialog, "Tab")
        xdesk.focus_and_type(dialog, "geheim")
        xdesk.click(dialog, 192 + 37, 8 + 12)
        t.join(20)
        self.assertEqual(results["ask"].returncode, 0)
        self.assertEqual(results["ask"].stdout, "isValid = 1\nlogin = anna\npassword = geheim\n")

    def test_refused_peer(self):
        _, target = self.start(client_ip="10.9.9.9")
        result = call(target, "nop")
        self.assertEqual(result.returncode, 1)
        self.assertIn("ohne Antwort", result.stderr)

    def test_closed_port(self):
        result = call("127.0.0.1:%d" % free_port(), "nop")
        self.assertEqual(result.returncode, 3)
        self.assertIn("Keine Verbindung", result.stderr)

    def test_peer_that_never_answers(self):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen()
        self.addCleanup(server.close)
        accepted = []
        threading.Thread(target=lambda: accepted.append(server.accept()), daemon=True).start()
        started = time.monotonic()
        result = call("127.0.0.1:%d" % server.getsockname()[1], "--timeout", "1", "nop")
        self.assertEqual(result.returncode, 3)
        self.assertIn("nicht geantwortet", result.stderr)
        self.assertLess(time.monotonic() - started, 10)

    def test_answer_that_is_no_xmlrpc(self):
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen()
        self.addCleanup(server.close)

        def serve():
            conn, _ = server.accept()
            conn.recv(65536)
            conn.sendall(b"HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html>hallo</html>")
            conn.close()
        threading.Thread(target=serve, daemon=True).start()
        result = call("127.0.0.1:%d" % server.getsockname()[1], "nop")
        self.assertEqual(result.returncode, 4)
        self.assertIn("keine XML-RPC-Antwort", result.stderr)

    def test_usage(self):
        self.assertEqual(call("127.0.0.1", "print").returncode, 2)
        self.assertEqual(call("127.0.0.1", "askDatas", "ohne-name").returncode, 2)


if __name__ == "__main__":
    unittest.main()

"""The built program, started from its own folder, as the print server meets it."""

import base64
import socket
import threading
import time
import unittest
import xmlrpc.client

from harness import Program, classic_request, config, free_port, method_body, port_open, raw_call, wait_for

NOP_DOCUMENT = (b'<?xml version="1.0"?> <methodResponse><params> <param> <value><boolean>1</boolean>'
                b'</value></param> </params> </methodResponse>')
NOP_REPLY = (b"HTTP/1.0 200 OK\nServer: Bolvander 1.82\nDate: today\nContent-Type: text/xml\n"
             b"Content-Length: 126\n\n" + NOP_DOCUMENT)


class ProgramTest(unittest.TestCase):
    def start(self, cfg, port=None, **kw):
        program = Program(cfg, **kw)
        self.addCleanup(program.stop)
        return program.start(port)

    def test_start_line_timer_and_balance(self):
        port = free_port()
        program = Program(config(port, extra_programm="Balance Datei=~/saldo.txt\npoorman=2,5"))
        self.addCleanup(program.stop)
        program.write("saldo.txt", "Account balance : 12,5\nTotal paid : 3.00\n")
        started = time.monotonic()
        program.start(port)
        # The start line follows the listening socket by a moment.
        self.assertTrue(wait_for(lambda: "Bolvander ist gestartet" in program.log()))
        log = program.log()
        self.assertRegex(log, r"^\d{1,2}-\d{1,2}-\d\d( \d\d:\d\d:\d\d)? Bolvander ist gestartet \.\.\. Port: %d IP: " % port)
        self.assertNotIn("geladen", log)  # held back until the timer's tick
        self.assertTrue(wait_for(lambda: "DruckQuota = 1250" in program.log(), timeout=8))
        self.assertGreaterEqual(time.monotonic() - started, 2.5)
        log = program.log()
        self.assertIn("Konfig-Datei %s geladen." % program.path("bolvander.cfg"), log)
        self.assertIn("Balance-Datei %s geladen, DruckQuota = 1250" % program.path("saldo.txt"), log)
        time.sleep(3.5)  # the timer fires once only
        self.assertEqual(program.log().count("Konfig-Datei"), 1)

    def test_nop_from_python_xmlrpc_and_classic_bytes(self):
        port = free_port()
        program = self.start(config(port), port)
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        self.assertIs(proxy.nop(), True)
        header, body = classic_request(method_body("nop"))
        self.assertEqual(raw_call(port, [header + body]), NOP_REPLY)
        self.assertEqual(raw_call(port, [header, body]), NOP_REPLY)
        self.assertTrue(wait_for(lambda: program.log().count("TCP disconnect") >= 4))  # the probe and three calls
        self.assertEqual(program.log().count("Befehl erkannt: nop"), 3)

    def test_request_not_at_the_start_is_unrecognised(self):
        port = free_port()
        program = self.start(config(port), port)
        header, body = classic_request(method_body("nop"))
        request = b"x" + header + body
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(request)
            self.assertTrue(wait_for(lambda: "Datenfehler bei TCP-Receive" in program.log()))
            s.settimeout(0.3)
            with self.assertRaises(socket.timeout):  # no answer
                s.recv(10)
        log = program.log()
        unclear = "Fehler: Receive Message unklar{{%s}}  p1:2   p2:%d" % (request.decode(), len(header) + 2)
        self.assertIn(unclear, log)
        self.assertLess(log.index(unclear), log.index("Datenfehler bei TCP-Receive"))
        self.assertNotIn("Befehl erkannt: nop", log)

    def test_several_print_servers(self):
        port = free_port()
        servers = "127.0.0.1, 127.0.0.2"
        program = self.start(config(port, client_ip=servers), port)
        header, body = classic_request(method_body("nop"))
        for source in ("127.0.0.1", "127.0.0.2"):
            self.assertEqual(raw_call(port, [header + body], source=source), NOP_REPLY)
        self.assertEqual(raw_call(port, [header + body], source="127.0.0.3"), b"")
        line = ("Die sendente Client IP (127.0.0.3) stimmt nicht mit dem erwarteten Wert (%s) überein. "
                "Die Verbindung wird deshalb beendet." % servers)
        self.assertTrue(wait_for(lambda: line in program.log()))
        self.assertEqual(program.log().count("Befehl erkannt: nop"), 2)

    def test_rejected_peer_gets_nothing(self):
        port = free_port()
        program = self.start(config(port), port)
        header, body = classic_request(method_body("quitApplication"))
        self.assertEqual(raw_call(port, [header + body], source="127.0.0.2"), b"")
        # A peer that never closes is cut off all the same.
        s = socket.socket()
        s.bind(("127.0.0.2", 0))
        s.settimeout(5)
        s.connect(("127.0.0.1", port))
        try:
            self.assertEqual(s.recv(100), b"")
        except ConnectionResetError:
            pass
        s.close()
        self.assertIsNone(program.proc.poll())
        self.assertIn("Die sendente Client IP (127.0.0.2) stimmt nicht mit dem erwarteten Wert (127.0.0.1) "
                      "überein. Die Verbindung wird deshalb beendet.", program.log())
        self.assertNotIn("Received: ", program.log())
        self.assertEqual(raw_call(port, [header + body]), NOP_REPLY)
        self.assertEqual(program.proc.wait(10), 0)

    def test_quit_is_answered_before_exit(self):
        port = free_port()
        program = self.start(config(port), port)
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        self.assertIs(proxy.quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)
        self.assertFalse(port_open(port))
        log = program.log()
        self.assertLess(log.index("Befehl erkannt: quitApplication"), log.index("Bolvander vom User beendet."))

    def test_quit_closes_open_box_and_waiting_calls(self):
        port = free_port()
        program = self.start(config(port), port)
        results = {}

        def confirm(name, text):
            body = method_body("showDialog", "<param><value><base64>%s</base64></value></param>"
                                             "<param><value><boolean>1</boolean></value></param>"
                               % base64.b64encode(text.encode()).decode())
            header, body = classic_request(body)
            results[name] = raw_call(port, [header + body], timeout=20)

        threads = [threading.Thread(target=confirm, args=(n, "und wird 1 Guthabeneinheiten kosten."))
                   for n in ("open", "waiting")]
        for t in threads:
            t.start()
            time.sleep(0.3)
        self.assertTrue(wait_for(lambda: program.log().count("Befehl erkannt: showDialog") == 2))
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        self.assertIs(proxy.quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)
        for t in threads:
            t.join(10)
        self.assertEqual(results, {"open": b"", "waiting": b""})

    def test_unwritable_log_does_not_stop_the_program(self):
        port = free_port()
        program = Program("[Programm]\nPort=%d\nlogDatei=/nonexistent/dir/bv.log\n" % port)
        self.addCleanup(program.stop)
        program.start(port)
        self.assertTrue(port_open(port))
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        self.assertIs(proxy.nop(), True)
        self.assertIs(proxy.nop(), True)
        self.assertIs(proxy.quitApplication(), True)
        self.assertEqual(program.proc.wait(10), 0)


if __name__ == "__main__":
    unittest.main()

"""Faults and load over loopback: refused hosts, stalled peers, a log that fails."""

import base64
import os
import resource
import shutil
import socket
import tempfile
import time
import unittest
import xmlrpc.client

from harness import Program, classic_request, config, free_port, method_body, raw_call, wait_for
from test_tls import make_ca, make_certificate

# The waits of the programs these tests start: a start-up tick and a limit on
# unfinished requests of seconds, not of minutes.
TIMINGS = "startupTick=300,requestLimit=3000"
UNFINISHED_LINE = "Anfrage von 127.0.0.1 nach 3 s nicht vollständig: Verbindung geschlossen."


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


class FaultTest(unittest.TestCase):
    def start(self, cfg, port):
        program = Program(cfg, timings=TIMINGS)
        self.addCleanup(program.stop)
        program.start(port)
        program.wait_for_startup_tick()
        return program

    def test_refused_host_leaves_no_descriptor(self):
        port = free_port()
        program = self.start(config(port), port)
        before = open_fds(program.proc.pid)
        header, body = classic_request(method_body("nop"))
        peers = []
        for _ in range(500):
            s = socket.socket()
            s.bind(("127.0.0.2", 0))
            s.settimeout(5)
            s.connect(("127.0.0.1", port))
            try:
                s.sendall(header + body)
            except OSError:
                pass
            peers.append(s)
        for s in peers:  # every one is closed by the program, none answered
            try:
                self.assertEqual(s.recv(100), b"")
            except ConnectionResetError:
                pass
            s.close()
        self.assertTrue(wait_for(lambda: open_fds(program.proc.pid) <= before), "descriptors left open")
        self.assertEqual(xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port).nop(), True)

    def test_files_that_are_not_regular_never_stall(self):
        cases = [
            # (name, logDatei, Balance Datei, what to make at {dir}/special)
            ("FIFO as log", "{dir}/special", "", "fifo"),
            ("directory as log", "{dir}/special", "", "dir"),
            ("FIFO as balance file", "{dir}/bolvander.log", "{dir}/special", "fifo"),
            ("/dev/zero as balance file", "{dir}/bolvander.log", "/dev/zero", None),
        ]
        for name, log, balance, special in cases:
            with self.subTest(name):
                port = free_port()
                cfg = ("[Programm]\nClientIP=127.0.0.1\nPort=%d\nlogDatei=%s\nBalance Datei=%s\n[Desktop]\n"
                       % (port, log, balance))
                program = Program(cfg, timings=TIMINGS)
                self.addCleanup(program.stop)
                if special == "fifo":
                    os.mkfifo(program.path("special"))
                elif special == "dir":
                    os.mkdir(program.path("special"))
                started = time.monotonic()
                program.start(port)
                proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
                self.assertIs(proxy.nop(), True)
                self.assertLess(time.monotonic() - started, 5)
                time.sleep(0.5)  # past the start-up tick, which writes the held-back lines
                # A long request that is logged in full: longer than any pipe buffer.
                header, _ = classic_request(b"")
                with socket.create_connection(("127.0.0.1", port)) as s:
                    s.sendall(header + b"<?xml version=" + b"x" * 200000)
                self.assertIs(proxy.nop(), True)
                with open("/proc/%d/status" % program.proc.pid) as f:
                    rss_kb = int(next(line for line in f if line.startswith("VmRSS:")).split()[1])
                self.assertLess(rss_kb, 100 * 1024)
                self.assertIsNone(program.proc.poll())
                if balance:
                    self.assertIn("Warnung: Die Balance-Datei hat nicht das erwartete Format.", program.log())
                program.stop()

    def test_stalled_peer_holds_up_nobody(self):
        port = free_port()
        program = self.start(config(port), port)
        header, _ = classic_request(method_body("nop"))
        stalled = socket.create_connection(("127.0.0.1", port))
        stalled.sendall(header)  # and never the body
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        for _ in range(20):
            self.assertIs(proxy.nop(), True)
        stalled.settimeout(0.3)
        with self.assertRaises(socket.timeout):  # still waiting for its body, unanswered
            stalled.recv(10)
        stalled.close()

    def test_many_unfinished_requests_leave_room_for_a_call(self):
        # A session's soft limit of 1024 descriptors, and more unfinished
        # connections from the print server's address than that.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 4096:
            self.skipTest("the hard descriptor limit (%d) leaves no room above 1024" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 2048), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        port = free_port()
        # The stalled connections are held for the default minute.
        program = Program(config(port), descriptor_limit=(1024, 4096), timings="startupTick=300")
        self.addCleanup(program.stop)
        program.start(port)
        program.wait_for_startup_tick()
        header, _ = classic_request(method_body("nop"))
        stalled = []
        self.addCleanup(lambda: [s.close() for s in stalled])
        for i in range(1100):
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(header[:20] if i % 2 else b"\x16\x03\x01\x00")  # half a header, or half a ClientHello
            stalled.append(s)
        header, body = classic_request(method_body("nop"))
        self.assertIn(b"<boolean>1</boolean>", raw_call(port, [header + body], timeout=10))
        self.assertNotIn("Too many open files", program.log())

    def start_tls(self):
        """A program that speaks TLS only, with a certificate made for the test."""
        certs = tempfile.mkdtemp(prefix="bolvander-certs-")
        self.addCleanup(shutil.rmtree, certs, True)
        make_ca(certs, "site-ca")
        make_certificate(certs, "workstation", "site-ca", 20, "DNS:localhost,IP:127.0.0.1")
        port = free_port()
        keys = "TLSZertifikat=%s/workstation.pem\nTLSSchluessel=%s/workstation.key\n" % (certs, certs)
        program = Program(config(port, extra_programm=keys), timings=TIMINGS)
        self.addCleanup(program.stop)
        program.start(port)
        return program, port

    # The cases run side by side, so that the whole takes the limit once.
    def test_unfinished_request_is_closed_after_the_limit(self):
        port = free_port()
        program = self.start(config(port), port)
        tls_program = tls_port = None
        if shutil.which("openssl"):
            tls_program, tls_port = self.start_tls()
        header, body = classic_request(method_body("nop"))
        # A complete call that waits for the user is not limited: its box stays open past the limit.
        text = base64.b64encode("und wird 1 Guthabeneinheiten kosten.".encode()).decode()
        confirm = method_body("showDialog", "<param><value><base64>%s</base64></value></param>"
                                            "<param><value><boolean>1</boolean></value></param>" % text)
        waiting = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(waiting.close)
        waiting.sendall(b"".join(classic_request(confirm)))
        self.assertTrue(wait_for(lambda: "Befehl erkannt: showDialog" in program.log()))
        if tls_port:
            half_hello = socket.create_connection(("127.0.0.1", tls_port))
            self.addCleanup(half_hello.close)
            half_hello.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")  # the start of a ClientHello
            hello_started = time.monotonic()
        unfinished = socket.create_connection(("127.0.0.1", port))
        unfinished.sendall(header)  # and never the body
        started = time.monotonic()
        unfinished.settimeout(15)
        self.assertEqual(unfinished.recv(10), b"")  # closed, unanswered
        self.assertGreaterEqual(time.monotonic() - started, 2.95)
        self.assertIn(UNFINISHED_LINE, program.log())
        unfinished.close()
        with self.subTest("half a ClientHello"):
            if not tls_port:
                self.skipTest("needs the openssl command")
            half_hello.settimeout(15)
            self.assertEqual(half_hello.recv(10), b"")  # the handshake is part of the request
            self.assertGreaterEqual(time.monotonic() - hello_started, 2.95)
            self.assertTrue(wait_for(lambda: UNFINISHED_LINE in tls_program.log(), timeout=5))
        with self.subTest("complete call, box open"):
            waiting.settimeout(0.5)
            with self.assertRaises(socket.timeout):  # still open, waiting for the user
                waiting.recv(10)
            self.assertEqual(program.log().count(UNFINISHED_LINE), 1)  # the unfinished one only

    def test_log_that_fails_mid_run_loses_no_call(self):
        port = free_port()
        program = self.start(config(port), port)
        proxy = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
        for _ in range(10):
            self.assertIs(proxy.nop(), True)
        log = program.path("bolvander.log")
        os.rename(log, log + ".alt")
        os.mkdir(log)  # no longer writable, also not for root
        time.sleep(1.1)  # the program notices within a second that the path names another file
        for _ in range(50):
            self.assertIs(proxy.nop(), True)
        os.rmdir(log)
        time.sleep(1.1)
        for _ in range(5):
            self.assertIs(proxy.nop(), True)
        with open(log, encoding="utf-8") as f:
            self.assertEqual(f.read().count("Befehl erkannt: nop"), 5)
        self.assertIsNone(program.proc.poll())
        header, body = classic_request(method_body("quitApplication"))
        self.assertIn(b"<boolean>1</boolean>", raw_call(port, [header + body]))
        self.assertEqual(program.proc.wait(10), 0)


if __name__ == "__main__":
    unittest.main()

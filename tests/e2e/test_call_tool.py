"""bolvander-call against the running program, as an administrator checks a workstation."""

import base64
import json
import os
import resource
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import xdesk
from harness import Program, config, free_port, wait_for
from test_tls import make_ca, make_certificate, make_expired_certificate, openssl

TOOL = os.environ.get("BOLVANDER_CALL", os.path.join(os.path.dirname(__file__), "../../build/tools/bolvander-call"))


def call(*args, timeout=30):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=timeout)


NOP_ANSWER = (b"<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><boolean>1</boolean></value>\n"
              b"</param>\n</params>\n</methodResponse>\n")


def http_answer(body, status=b"200 OK"):
    return b"HTTP/1.0 %s\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n%s" % (status, len(body), body)


def read_request(conn):
    """Reads one request up to the end of its body, so that closing sends no reset."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    header, _, body = data.partition(b"\r\n\r\n")
    length = int(next((line.split(b":")[1] for line in header.split(b"\r\n")
                       if line.lower().startswith(b"content-length:")), b"0"))
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return data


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

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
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
        xdesk.click_data_entry_ok(dialog)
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

    def one_shot_peer(self, chunks):
        """A peer that takes one request, answers with the chunks and closes; returns its port."""
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen()
        self.addCleanup(server.close)

        def serve():
            conn, _ = server.accept()
            conn.recv(65536)
            try:
                for chunk in chunks:
                    conn.sendall(chunk)
            except OSError:
                pass  # the tool has stopped reading and closed
            conn.close()
        threading.Thread(target=serve, daemon=True).start()
        return server.getsockname()[1]

    def flood_peer(self):
        """A peer that answers 100 MiB."""
        return self.one_shot_peer(b"x" * (1024 * 1024) for _ in range(100))

    def test_answer_that_is_no_xmlrpc(self):
        port = self.one_shot_peer([b"HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html>hallo</html>"])
        result = call("127.0.0.1:%d" % port, "nop")
        self.assertEqual(result.returncode, 4)
        self.assertIn("keine XML-RPC-Antwort", result.stderr)

    def test_usage(self):
        self.assertEqual(call("127.0.0.1", "print").returncode, 2)
        self.assertEqual(call("127.0.0.1", "askDatas", "ohne-name").returncode, 2)
        for args in (["--help"], ["-h"]):
            result = call(*args)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.assertTrue(result.stdout.startswith("Aufruf: bolvander-call [OPTIONEN] HOST[:PORT]..."))
        self.assertEqual((call("--version").returncode, call("--version").stdout), (0, "bolvander-call 1.82\n"))
        for bad in (["--timeout", "0", "127.0.0.1", "nop"], ["--timeout", "86401", "127.0.0.1", "nop"],
                    ["--timeout", "x", "127.0.0.1", "nop"], ["127.0.0.1", "nop", "--timeout"],
                    ["--parallel", "0", "127.0.0.1", "nop"], ["127.0.0.1"], ["127.0.0.1:0", "nop"], ["nop"],
                    ["127.0.0.1", "127.0.0.2", "askDatas", "Name=name="]):
            result = call(*bad)
            self.assertEqual(result.returncode, 2, bad)
            self.assertIn("Aufruf:", result.stderr)

    def silent_peer(self):
        """A peer on every loopback address that accepts and never answers."""
        return self.holding_peer("0.0.0.0")[0]

    def test_several_hosts_in_one_run(self):
        program, target = self.start()
        # A peer that answers 100 MiB: the tool reads 1 MiB of it and stops.
        flood = self.flood_peer()
        silent = self.silent_peer()
        closed = free_port()
        hosts = [target, "127.0.0.1:%d" % flood, "127.0.0.1:%d" % silent,
                 "127.0.0.1:%d" % closed]
        started = time.monotonic()
        tool = subprocess.Popen([TOOL, "--timeout", "2", *hosts, "nop"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        out, err = tool.communicate(timeout=30)
        elapsed = time.monotonic() - started
        self.assertEqual(tool.returncode, 1, err)
        lines = out.decode().splitlines()
        self.assertEqual([line.split("\t")[0] for line in lines], hosts)
        self.assertRegex(lines[0], r"^127\.0\.0\.1:\d+\tboolean: 1\t\d+ ms$")
        self.assertIn("\tFehler: keine gültige Antwort: Die Antwort ist länger als 1048576 Bytes.\t", lines[1])
        self.assertIn("\tFehler: keine Antwort in 2 s\t", lines[2])
        self.assertIn("\tFehler: keine Verbindung: Connection refused\t", lines[3])
        self.assertLess(elapsed, 8)  # side by side, not one after another

    def test_json_lines_name_the_workstations_that_do_not_answer(self):
        program, target = self.start()
        value = "\x1b[31mrot Grüße\r\n".encode()
        answer = self.answering_peer(http_answer(NOP_ANSWER.replace(
            b"<boolean>1</boolean>", b"<base64>%s</base64>" % base64.b64encode(value))))
        silent = self.silent_peer()
        closed = free_port()
        hosts = [target, "127.0.0.1:%d" % answer, "127.0.0.1:%d" % silent, "127.0.0.1:%d" % closed]
        result = subprocess.run([TOOL, "--json", "--timeout", "2", *hosts, "nop"], capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn(b"\x1b", result.stdout)
        lines = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        self.assertEqual([line["host"] for line in lines], hosts)
        for line in lines:
            self.assertEqual(sorted(line), ["answer", "error", "host", "milliseconds", "result"])
            self.assertIsInstance(line["milliseconds"], int)
        self.assertEqual([(line["result"], line["answer"], line["error"]) for line in lines], [
            ("answered", {"type": "boolean", "value": "1"}, None),
            ("answered", {"type": "base64", "value": "\\x1b[31mrot Grüße\\r\\n"}, None),
            ("no_answer_in_time", None, "keine Antwort in 2 s"),
            ("no_connection", None, "keine Verbindung: Connection refused")])
        # What the man page shows: the workstations where Bolvander does not answer.
        shell = "%s --json --timeout 2 %s nop | python3 -c 'import json, sys\nfor line in sys.stdin:\n" \
                "    r = json.loads(line)\n    if r[\"result\"] != \"answered\": print(r[\"host\"])'" % (
                    TOOL, " ".join(hosts))
        listed = subprocess.run(["sh", "-c", shell], capture_output=True, text=True, timeout=30)
        self.assertEqual(listed.stdout.splitlines(), hosts[2:])
        # One host: one line of JSON too, and the exit status of its kind of failure.
        result = call("--json", "--timeout", "2", hosts[3], "nop")
        self.assertEqual((result.returncode, json.loads(result.stdout)["result"], result.stderr), (3, "no_connection", ""))

    def test_bounded_memory_against_a_flood(self):
        tool = subprocess.Popen([TOOL, "127.0.0.1:%d" % self.flood_peer(), "nop"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(tool.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 4)
        self.assertIn(b"1048576", tool.stderr.read())
        if os.environ.get("BOLVANDER_HARDENED") == "1":
            # The tool as shipped; a sanitizer build keeps freed blocks in quarantine.
            self.assertLess(usage.ru_maxrss, 64 * 1024)  # KiB: far below the 100 MiB sent

    def test_two_hundred_silent_hosts_from_standard_input(self):
        silent = self.silent_peer()
        hosts = "".join("127.0.%d.%d:%d\n" % (n // 250, 1 + n % 250, silent) for n in range(200))
        started = time.monotonic()
        result = subprocess.run([TOOL, "--timeout", "1", "--hosts", "-", "nop"], input="# Raum 1\n\n" + hosts,
                                capture_output=True, text=True, timeout=60)
        elapsed = time.monotonic() - started
        self.assertEqual(result.returncode, 1)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 200)
        self.assertTrue(all("\tFehler: keine Antwort in 1 s\t" in line for line in lines), lines[:3])
        self.assertLess(elapsed, 15)  # a few waves of 64, not 200 s


    def test_ends_within_its_timeout_when_the_connection_fails_at_once(self):
        # No route to the broadcast address: the failure comes before the tool's loop runs.
        closed = "127.0.0.1:%d" % free_port()
        for hosts in (["255.255.255.255"], ["255.255.255.255", closed]):
            with self.subTest(hosts=hosts):
                started = time.monotonic()
                result = call("--timeout", "2", *hosts, "nop", timeout=20)
                self.assertLess(time.monotonic() - started, 5)
                self.assertEqual(result.returncode, 3 if len(hosts) == 1 else 1, result.stderr)

    def test_ca_file_that_is_no_readable_file_is_refused_at_once(self):
        for path in ("/no-such-file", "/", "/dev/null"):
            with self.subTest(path=path):
                started = time.monotonic()
                result = call("--tls-ca", path, "--timeout", "60", "127.0.0.1:%d" % free_port(), "nop")
                # Refused before any call: it does not wait for the call's time (a sanitizer
                # build takes seconds just to start).
                self.assertLess(time.monotonic() - started, 30)
                self.assertEqual(result.returncode, 2)
                self.assertIn("Fehler: %s ist keine lesbare Datei." % path, result.stderr)

    def ipv6_peer(self, port=0):
        """A peer on ::1 that answers one nop; returns its port and the requests it got."""
        server = socket.socket(socket.AF_INET6)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("::1", port))
        server.listen()
        self.addCleanup(server.close)
        requests = []
        body = (b"<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><boolean>1</boolean></value>\n"
                b"</param>\n</params>\n</methodResponse>\n")

        def serve():
            while True:
                try:
                    conn, _ = server.accept()
                except OSError:
                    return
                with conn:
                    requests.append(conn.recv(65536))
                    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n"
                                 % len(body) + body)
        threading.Thread(target=serve, daemon=True).start()
        return server.getsockname()[1], requests

    @unittest.skipUnless(socket.has_ipv6, "needs IPv6")
    def test_ipv6_addresses(self):
        try:
            port, requests = self.ipv6_peer()
        except OSError:
            self.skipTest("no ::1")
        for target in ("[::1]:%d" % port, "[0:0:0:0:0:0:0:1]:%d" % port):
            with self.subTest(target=target):
                result = call(target, "nop")
                self.assertEqual((result.returncode, result.stdout), (0, "boolean: 1\n"), result.stderr)
                self.assertIn(b"\r\nHost: [%s]:%d\r\n" % (target[1:target.index("]")].encode(), port),
                              requests[-1])
        # A bare address and one in brackets without a port go to the default port, here a peer of the test's own.
        try:
            port, requests = self.ipv6_peer(7654)
        except OSError:
            self.skipTest("port 7654 on ::1 is taken")
        for target in ("::1", "[::1]"):
            with self.subTest(target=target):
                result = call(target, "nop")
                self.assertEqual((result.returncode, result.stdout), (0, "boolean: 1\n"), result.stderr)
        for bad in ("[::1", "[::1]x", "[::1]:", "[::1]:0", "[127.0.0.1]:80", "::1:x:y", "localhost:"):
            with self.subTest(bad=bad):
                self.assertEqual(call(bad, "nop").returncode, 2)
        self.assertIn("[::1]:7654", call("--help").stdout)

    def peer(self, handle, address="127.0.0.1"):
        """A peer that accepts on the address and hands each connection to handle, in a thread of its own;
        returns its port."""
        server = socket.socket()
        server.bind((address, 0))
        server.listen(1024)
        self.addCleanup(server.close)

        def accept():
            while True:
                try:
                    conn, _ = server.accept()
                except OSError:
                    return
                handle(conn)
        threading.Thread(target=accept, daemon=True).start()
        return server.getsockname()[1]

    def answering_peer(self, reply):
        """A peer on 127.0.0.1 that answers every request with the same bytes and closes; returns its port."""
        def answer(conn):
            with conn:
                try:
                    conn.settimeout(5)
                    read_request(conn)
                    conn.sendall(reply)
                except OSError:
                    pass
        return self.peer(answer)

    def holding_peer(self, address="127.0.0.1"):
        """A peer that accepts and never answers; returns its port and the connections it holds."""
        held = []
        self.addCleanup(lambda: [conn.close() for conn in held])
        return self.peer(held.append, address), held

    @unittest.skipUnless(shutil.which("unshare"), "needs unshare")
    def test_twenty_thousand_hosts_without_a_route(self):
        # A private network namespace holds nothing but a loopback that is down: every call fails at once
        # (no route), and no packet leaves the machine.
        if os.geteuid() != 0 or subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
            self.skipTest("needs root for a private network namespace (unshare -n)")
        hosts = ["192.0.2.%d" % (1 + n % 254) for n in range(20000)]
        result = subprocess.run(["unshare", "-n", "--", TOOL, "--timeout", "10", "--hosts", "-", "nop"],
                                input="\n".join(hosts) + "\n", capture_output=True, text=True, timeout=240)
        self.assertEqual(result.returncode, 1, result.stderr[-2000:])
        lines = result.stdout.splitlines()
        self.assertEqual([line.split("\t")[0] for line in lines], [host + ":7654" for host in hosts])
        self.assertTrue(all("\tFehler: keine Verbindung: " in line for line in lines), lines[:3])

    def test_host_bytes_are_shown_escaped(self):
        status = self.answering_peer(b"HTTP/1.0 500 \x1b[2J\x1b]0;Titel\x07Gr\xc3\xbc\xc3\x9fe\x1b[2K\rOK\r\n\r\n")
        value = "\x1b[31mrot\x1b[0m Grüße\r\nZeile\t\u009b".encode()
        answer = self.answering_peer(http_answer(NOP_ANSWER.replace(
            b"<boolean>1</boolean>", b"<base64>%s</base64>" % base64.b64encode(value))))
        shown_status = '"HTTP/1.0 500 \\x1b[2J\\x1b]0;Titel\\x07Grüße\\x1b[2K\\rOK"'
        shown_value = "base64: \\x1b[31mrot\\x1b[0m Grüße\\r\\nZeile\\t\\u009b"
        # (hosts, exit status, standard output, standard error)
        cases = [([status], 4, "", "Fehler: Die Arbeitsstation antwortet mit %s.\n" % shown_status),
                 ([answer], 0, shown_value + "\n", ""),
                 ([status, answer], 1, "127.0.0.1:%d\tFehler: keine gültige Antwort: Die Arbeitsstation antwortet "
                  "mit %s.\t\n127.0.0.1:%d\t%s\t\n" % (status, shown_status, answer, shown_value), "")]
        for ports, code, out, err in cases:
            with self.subTest(ports=ports):
                result = subprocess.run([TOOL, *("127.0.0.1:%d" % port for port in ports), "nop"],
                                        capture_output=True, timeout=30)
                self.assertNotIn(b"\x1b", result.stdout + result.stderr)
                self.assertEqual(result.returncode, code, result.stderr)
                # The time each host took ends its line; the rest is compared byte for byte.
                stdout = "\n".join(line.rpartition("\t")[0] + "\t" if "\t" in line else line
                                   for line in result.stdout.decode("utf-8").split("\n"))
                self.assertEqual((stdout, result.stderr.decode("utf-8")), (out, err))

    @unittest.skipUnless(shutil.which("openssl"), "needs the openssl command")
    def test_certificate_errors_are_told_in_german(self):
        certs = tempfile.mkdtemp(prefix="bolvander-certs-")
        self.addCleanup(shutil.rmtree, certs, True)
        make_ca(certs, "site-ca")
        make_ca(certs, "stranger-ca")
        here = "DNS:localhost,IP:127.0.0.1"
        make_certificate(certs, "workstation", "site-ca", 20, here)
        make_certificate(certs, "stranger", "stranger-ca", 20, here)
        make_certificate(certs, "elsewhere", "site-ca", 20, "DNS:ws042.example")
        make_expired_certificate(certs, "expired", "site-ca")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                "selfsigned.key", "-out", "selfsigned.pem", "-days", "20", "-subj", "/CN=localhost",
                "-addext", "subjectAltName=" + here, cwd=certs)
        cases = [("workstation", 0, "boolean: 1"),
                 ("selfsigned", 3, "TLS: Das Zertifikat ist selbst signiert und nicht vertrauenswürdig"),
                 ("stranger", 3, "TLS: Das Zertifikat stammt von einer unbekannten CA (keine der CAs aus --tls-ca)"),
                 ("expired", 3, "Das Zertifikat ist abgelaufen"),
                 ("elsewhere", 3, "TLS: Das Zertifikat gilt nicht für diesen Rechnernamen")]
        for name, code, text in cases:
            with self.subTest(name):
                port = self.tls_peer(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
                result = call("--timeout", "10", "--tls-ca", os.path.join(certs, "site-ca.pem"),
                              "127.0.0.1:%d" % port, "nop")
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(text, result.stdout + result.stderr)
                self.assertEqual(result.stderr.count(text), code and 1)  # each reason once

    def tls_peer(self, certificate, key):
        """A peer on 127.0.0.1 that answers nop over TLS with the certificate; returns its port."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)

        def answer(conn):
            try:
                conn.settimeout(5)
                with context.wrap_socket(conn, server_side=True) as tls:
                    read_request(tls)
                    tls.sendall(http_answer(NOP_ANSWER))
            except (OSError, ssl.SSLError):
                conn.close()  # the tool refused the certificate
        return self.peer(answer)

    def test_more_parallel_calls_than_descriptors(self):
        # The soft limit is raised to the hard one: 300 calls are open at once under a soft limit of 64.
        port, held = self.holding_peer()
        tool = subprocess.Popen([TOOL, "--timeout", "10", "--parallel", "300",
                                 *["127.0.0.1:%d" % port] * 300, "nop"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=lambda: resource.setrlimit(
                                    resource.RLIMIT_NOFILE, (64, 4096)))
        self.addCleanup(lambda: tool.poll() is None and tool.kill())
        self.assertTrue(wait_for(lambda: len(held) >= 300, timeout=10), len(held))
        tool.kill()
        tool.communicate()
        # A hard limit of 64: the calls beyond what it allows wait for their turn, none fails.
        port = self.answering_peer(http_answer(NOP_ANSWER))
        result = subprocess.run([TOOL, "--parallel", "300", *["127.0.0.1:%d" % port] * 300, "nop"],
                                capture_output=True, text=True, timeout=60,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64)))
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 300, result.stderr)
        self.assertEqual([line for line in lines if "\tboolean: 1\t" not in line], [])
        self.assertEqual((result.returncode, result.stderr), (0, ""))

if __name__ == "__main__":
    unittest.main()

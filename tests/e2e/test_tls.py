"""Calls over TLS: certificates made with the openssl command, Python's xmlrpc.client over https as the
print server, and the call tool."""

import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import unittest
import xmlrpc.client

from harness import Program, classic_request, config, free_port, method_body, port_open, raw_call, wait_for

TOOL = os.environ.get("BOLVANDER_CALL", os.path.join(os.path.dirname(__file__), "../../build/tools/bolvander-call"))


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


# Certificates as strict verifiers (Python 3.13's default) want them: a CA
# with key usage, certificates with key identifiers.
def make_ca(folder, name):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "30", "-subj", "/CN=" + name,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=folder)


KEY_TYPES = {"ec": ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"],
             "rsa": ["-newkey", "rsa:2048"], "ed25519": ["-newkey", "ed25519"]}


def make_certificate(folder, name, ca, days, san=None, key="ec"):
    openssl("req", *KEY_TYPES[key], "-nodes", "-keyout", name + ".key",
            "-out", name + ".csr", "-subj", "/CN=" + name, cwd=folder)
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w", encoding="ascii") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=%s\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                % ("serverAuth" if san else "clientAuth"))
        if san:
            f.write("subjectAltName=%s\n" % san)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial",
            "-out", name + ".pem", "-days", str(days), "-extfile", extensions, cwd=folder)


def make_expired_certificate(folder, name, ca):
    """A certificate that ran out on 01.01.2021, signed by the CA with `openssl ca`."""
    openssl("req", *KEY_TYPES["ec"], "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + name, cwd=folder)
    with open(os.path.join(folder, "ca.cnf"), "w", encoding="ascii") as f:
        f.write("[ca]\ndefault_ca=site\n[site]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\n"
                "default_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n")
    open(os.path.join(folder, "index.txt"), "w").close()
    with open(os.path.join(folder, "serial"), "w", encoding="ascii") as f:
        f.write("1000\n")
    openssl("ca", "-batch", "-config", "ca.cnf", "-cert", ca + ".pem", "-keyfile", ca + ".key", "-in", name + ".csr",
            "-out", name + ".pem", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z", "-notext",
            cwd=folder)


def tls_client_socket(port, context):
    """A TLS connection driven by hand over memory BIOs, so that the test can send raw records after the
    handshake. Returns (raw socket, SSLObject, incoming BIO, outgoing BIO)."""
    raw = socket.create_connection(("127.0.0.1", port), timeout=5)
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname="localhost")
    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            raw.sendall(outgoing.read())
            data = raw.recv(65536)
            if not data:
                raise ConnectionError("closed during the handshake")
            incoming.write(data)
    raw.sendall(outgoing.read())  # the client's Finished
    return raw, tls, incoming, outgoing


def read_until_closed(raw, timeout=5.0):
    """What the peer sends until it closes; None when it is still open after the timeout."""
    raw.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = raw.recv(65536)
            if not chunk:
                return data
            data += chunk
    except ConnectionResetError:
        return data
    except socket.timeout:
        return None


@unittest.skipUnless(shutil.which("openssl"), "needs the openssl command")
class TlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp(prefix="bolvander-certs-")
        make_ca(cls.certs, "site-ca")          # signs the workstations
        make_ca(cls.certs, "printserver-ca")   # signs the print server
        make_ca(cls.certs, "stranger-ca")
        make_certificate(cls.certs, "workstation", "site-ca", 20, "DNS:localhost,IP:127.0.0.1")
        make_certificate(cls.certs, "printserver", "printserver-ca", 365)
        make_certificate(cls.certs, "stranger", "stranger-ca", 365)
        make_certificate(cls.certs, "workstation-rsa", "site-ca", 365, "DNS:localhost,IP:127.0.0.1", key="rsa")
        make_certificate(cls.certs, "printserver-ed25519", "printserver-ca", 365, key="ed25519")
        make_certificate(cls.certs, "printserver-rsa", "printserver-ca", 365, key="rsa")
        openssl("pkey", "-in", "workstation.key", "-aes256", "-passout", "pass:geheim", "-out",
                "workstation-passphrase.key", cwd=cls.certs)
        make_expired_certificate(cls.certs, "expired", "site-ca")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, ignore_errors=True)

    def cert(self, name):
        return os.path.join(self.certs, name)

    def start(self, extra=None):
        port = free_port()
        keys = extra if extra is not None else (
            "TLSZertifikat=%s\nTLSSchluessel=%s\nTLSClientCA=%s\n"
            % (self.cert("workstation.pem"), self.cert("workstation.key"), self.cert("printserver-ca.pem")))
        program = Program(config(port, extra_programm=keys + "debug=0"))
        self.addCleanup(program.stop)
        program.start()
        return program, port

    def client(self, port, who="printserver"):
        context = ssl.create_default_context(cafile=self.cert("site-ca.pem"))
        if who:
            context.load_cert_chain(self.cert(who + ".pem"), self.cert(who + ".key"))
        return xmlrpc.client.ServerProxy("https://localhost:%d" % port, context=context)

    def test_print_server_with_its_certificate_is_answered_others_are_refused(self):
        program, port = self.start()
        self.assertTrue(wait_for(lambda: port_open(port)))
        self.assertEqual(self.client(port).nop(), True)
        for who in (None, "stranger"):
            with self.assertRaises((ssl.SSLError, OSError, xmlrpc.client.ProtocolError)):
                self.client(port, who).nop()
        self.assertEqual(self.client(port).nop(), True)  # the next good peer is served
        log = program.log()
        # Each refused client at least once: xmlrpc.client tries again after a reset connection.
        self.assertGreaterEqual(log.count("TLS-Fehler bei 127.0.0.1: Der TLS-Handshake ist gescheitert"), 2, log)
        self.assertRegex(log, r"TLS: Zertifikat /CN=workstation, gültig bis \d\d\.\d\d\.\d{4}, Aufrufer brauchen ein "
                              r"Zertifikat\.")
        self.assertIn("Warnung: Das TLS-Zertifikat /CN=workstation läuft am ", log)  # 20 days left
        self.assertNotIn("PRIVATE KEY", log)

    def test_plain_request_to_a_tls_port_gets_no_answer(self):
        program, port = self.start()
        self.assertTrue(wait_for(lambda: port_open(port)))
        header, body = classic_request(method_body("nop"))
        self.assertEqual(raw_call(port, [header + body]), b"")
        self.assertTrue(wait_for(lambda: "TLS-Fehler bei 127.0.0.1: Die Anfrage ist unverschlüsselt, der Port "
                                         "spricht nur TLS." in program.log()))

    def test_missing_key_fails_closed(self):
        program, port = self.start("TLSZertifikat=%s\nTLSSchluessel=%s\n"
                                   % (self.cert("workstation.pem"), self.cert("nothing.key")))
        self.assertTrue(wait_for(lambda: "Fehler: TLS kann nicht eingerichtet werden" in program.log()))
        self.assertIn("nothing.key existiert nicht", program.log())
        time.sleep(1)
        self.assertFalse(port_open(port))  # never in the clear

    def test_stalled_handshakes_do_not_stop_a_good_peer(self):
        program, port = self.start()
        self.assertTrue(wait_for(lambda: port_open(port)))
        stalled = []
        for i in range(500):
            s = socket.create_connection(("127.0.0.1", port))
            if i % 2:
                s.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")  # the start of a ClientHello
            stalled.append(s)
        self.addCleanup(lambda: [s.close() for s in stalled])
        started = time.monotonic()
        self.assertEqual(self.client(port).nop(), True)
        self.assertLess(time.monotonic() - started, 5)

    def test_call_tool_over_tls(self):
        program, port = self.start()
        self.assertTrue(wait_for(lambda: port_open(port)))
        tls = ["--tls-ca", self.cert("site-ca.pem"), "--tls-cert", self.cert("printserver.pem"),
               "--tls-key", self.cert("printserver.key")]
        result = subprocess.run([TOOL, *tls, "localhost:%d" % port, "nop"], capture_output=True, text=True,
                                timeout=30)
        self.assertEqual((result.returncode, result.stdout), (0, "boolean: 1\n"), result.stderr)
        # The workstation's name is checked: its certificate does not name this one.
        result = subprocess.run([TOOL, *tls, "127.0.0.2:%d" % port, "nop"], capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("TLS", result.stderr)


    def keys(self, certificate="workstation", key=None, client_ca="printserver-ca"):
        text = "TLSZertifikat=%s\nTLSSchluessel=%s\n" % (self.cert(certificate + ".pem"),
                                                           self.cert((key or certificate) + ".key"))
        return text + ("TLSClientCA=%s\n" % self.cert(client_ca + ".pem") if client_ca else "")

    def s_client(self, port, *args, request=b""):
        """openssl s_client as the print server, with its certificate; returns its output."""
        result = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port, "-servername", "localhost",
                                 "-CAfile", self.cert("site-ca.pem"), "-cert", self.cert("printserver.pem"),
                                 "-key", self.cert("printserver.key"), "-ign_eof", *args],
                                input=request, capture_output=True, timeout=30)
        return result.stdout.decode("utf-8", "replace")

    def test_resumed_sessions_are_answered(self):
        program, port = self.start()
        self.assertTrue(wait_for(lambda: port_open(port)))
        header, body = classic_request(method_body("nop"))
        for version in ("-tls1_3", "-tls1_2"):
            with self.subTest(version=version):
                session = self.cert("session%s.pem" % version)
                first = self.s_client(port, version, "-sess_out", session, request=header + body)
                self.assertIn("<boolean>1</boolean>", first)
                second = self.s_client(port, version, "-sess_in", session, request=header + body)
                self.assertIn("<boolean>1</boolean>", second)
                self.assertIn("Reused, ", second)  # resumed, not a full handshake again
        self.assertNotIn("TLS-Fehler", program.log())

    def test_tls_1_2_offers_only_forward_secret_aead_suites_in_its_own_order(self):
        program, port = self.start(self.keys("workstation-rsa", client_ca=None))
        self.assertTrue(wait_for(lambda: port_open(port)))
        cases = [("AES128-GCM-SHA256", None), ("AES256-SHA", None), ("ECDHE-RSA-AES128-SHA", None),
                 ("ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256"),
                 ("ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"),
                 # the workstation's order, not the caller's
                 ("ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-GCM-SHA384")]
        for offered, chosen in cases:
            with self.subTest(offered=offered):
                context = ssl.create_default_context(cafile=self.cert("site-ca.pem"))
                context.maximum_version = ssl.TLSVersion.TLSv1_2
                try:
                    context.set_ciphers(offered)
                except ssl.SSLError:
                    self.skipTest("this Python's OpenSSL does not offer " + offered)
                if chosen is None:
                    with self.assertRaises(ssl.SSLError):
                        with context.wrap_socket(socket.create_connection(("127.0.0.1", port)),
                                                 server_hostname="localhost"):
                            pass
                    continue
                with context.wrap_socket(socket.create_connection(("127.0.0.1", port)),
                                         server_hostname="localhost") as tls:
                    self.assertEqual(tls.cipher()[0], chosen)
                    header, body = classic_request(method_body("nop"))
                    tls.sendall(header + body)
                    self.assertIn(b"<boolean>1</boolean>", tls.recv(65536) + tls.recv(65536))
        self.assertRegex(program.log(), r"TLS: Zertifikat /CN=workstation-rsa, gültig bis \d\d\.\d\d\.\d{4}, "
                                        r"Aufrufer werden nicht per Zertifikat geprüft\.\n")

    def test_broken_tls_after_the_handshake_closes_the_connection(self):
        program, port = self.start()
        self.assertTrue(wait_for(lambda: port_open(port)))
        context = ssl.create_default_context(cafile=self.cert("site-ca.pem"))
        context.load_cert_chain(self.cert("printserver.pem"), self.cert("printserver.key"))
        cases = [("a record that fails its check", lambda tls, out: b"\x17\x03\x03\x00\x20" + os.urandom(32),
                  "Die TLS-Verbindung ist gescheitert: "),
                 ("a plain fatal alert", lambda tls, out: b"\x15\x03\x03\x00\x02\x02\x28",
                  "Die TLS-Verbindung ist gescheitert: "),
                 ("close_notify", self.close_notify,
                  "Der Rechner hat die TLS-Verbindung beendet (close_notify).")]
        for name, record, line in cases:
            with self.subTest(name):
                before = program.log().count("TLS-Fehler bei 127.0.0.1: " + line)
                raw, tls, incoming, outgoing = tls_client_socket(port, context)
                with raw:
                    time.sleep(0.2)  # the workstation has finished its side of the handshake
                    raw.sendall(record(tls, outgoing))
                    self.assertIsNotNone(read_until_closed(raw), "still open")
                self.assertTrue(wait_for(lambda: program.log().count("TLS-Fehler bei 127.0.0.1: " + line) > before),
                                program.log())
        self.assertEqual(self.client(port).nop(), True)  # the next good peer is served

    @staticmethod
    def close_notify(tls, outgoing):
        try:
            tls.unwrap()
        except ssl.SSLWantReadError:
            pass  # the peer's close_notify is not awaited
        return outgoing.read()

    def run_under_terminal(self, program):
        """Starts the program as from a shell: with a terminal as its controlling terminal."""
        program.stderr = open(program.path("stderr.txt"), "wb")
        program.proc = subprocess.Popen(["script", "-qfec", program.exe, "/dev/null"], cwd="/", env=program.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=program.stderr)
        self.addCleanup(self.end_under_terminal, program.proc)

    @staticmethod
    def end_under_terminal(script):
        """Ends the program that script started: one that waits at a prompt outlives its terminal."""
        script.stdin.close()
        try:
            with open("/proc/%d/task/%d/children" % (script.pid, script.pid), encoding="ascii") as f:
                children = [int(pid) for pid in f.read().split()]
        except OSError:
            children = []
        for pid in children:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def test_unusable_certificate_or_key_fails_closed(self):
        first = "Fehler: TLS kann nicht eingerichtet werden, Bolvander nimmt keine Aufrufe an.\n"
        cases = [("key of another certificate", self.keys("workstation", "stranger"),
                  "Der Schlüssel %s passt nicht zum Zertifikat %s." % (self.cert("stranger.key"),
                                                                       self.cert("workstation.pem"))),
                 ("expired certificate", self.keys("expired"),
                  "Das TLS-Zertifikat /CN=expired ist am 01.01.2021 abgelaufen."),
                 ("key with a passphrase, started from a terminal", self.keys("workstation", "workstation-passphrase"),
                  "Der Schlüssel %s ist mit einer Passphrase geschützt; Bolvander braucht ihn ohne."
                  % self.cert("workstation-passphrase.key"))]
        if not shutil.which("script"):
            cases.pop()
        for name, keys, line in cases:
            with self.subTest(name):
                port = free_port()
                program = Program(config(port, extra_programm=keys + "debug=0"))
                self.addCleanup(program.stop)
                if "terminal" in name:
                    self.run_under_terminal(program)  # a prompt would wait there for ever
                else:
                    program.start()
                self.assertTrue(wait_for(lambda: first + line in program.log()), program.log())
                self.assertNotIn("TLS: Zertifikat", program.log())
                time.sleep(0.5)
                self.assertFalse(port_open(port))  # never in the clear

    def test_call_tool_certificates(self):
        program, port = self.start()
        self.assertTrue(wait_for(lambda: port_open(port)))
        closed = free_port()
        ca = ["--tls-ca", self.cert("site-ca.pem")]

        def own(certificate, key=None):
            return ["--tls-cert", self.cert(certificate + ".pem"), "--tls-key", self.cert((key or certificate) + ".key")]
        refused = "TLS: Der Rechner hat das Zertifikat abgelehnt ("
        # (case, options, port, exit status, what the tool says)
        cases = [("Ed25519 key", ca + own("printserver-ed25519"), port, 0, "boolean: 1"),
                 ("RSA key", ca + own("printserver-rsa"), port, 0, "boolean: 1"),
                 ("no certificate", ca, port, 3, refused),
                 ("a stranger's certificate", ca + own("stranger"), port, 3, refused),
                 # local errors: told before any connection, so a closed port does not matter
                 ("key of another certificate", ca + own("printserver", "stranger"), closed, 2,
                  "Der Schlüssel %s passt nicht zum Zertifikat %s." % (self.cert("stranger.key"),
                                                                       self.cert("printserver.pem"))),
                 ("key with a passphrase", ca + own("printserver", "workstation-passphrase"), closed, 2,
                  "ist mit einer Passphrase geschützt")]
        for name, options, target_port, status, text in cases:
            with self.subTest(name):
                result = subprocess.run([TOOL, "--timeout", "10", *options, "localhost:%d" % target_port, "nop"],
                                        capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(text, result.stdout + result.stderr)

if __name__ == "__main__":
    unittest.main()

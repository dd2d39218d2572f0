"""Calls over TLS: certificates made with the openssl command, Python's xmlrpc.client over https as the
print server, and the call tool."""

import os
import shutil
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


def make_certificate(folder, name, ca, days, san=None):
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", name + ".key",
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


if __name__ == "__main__":
    unittest.main()

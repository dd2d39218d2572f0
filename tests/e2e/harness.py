"""Starts the built program from a folder of its own, as it is installed."""

import os
import resource
import shutil
import socket
import subprocess
import tempfile
import time

BINARY = os.environ.get("BOLVANDER_BINARY", os.path.join(os.path.dirname(__file__), "../../build/bolvander"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def port_open(port, host="127.0.0.1"):
    try:
        with socket.create_connection((host, port), timeout=0.5) as s:
            s.close()
        return True
    except OSError:
        return False


class Program:
    """The program copied into a temporary folder with its bolvander.cfg."""

    def __init__(self, config=None, env=None, descriptor_limit=None, timings=None):
        self.dir = tempfile.mkdtemp(prefix="bolvander-")
        self.exe = os.path.join(self.dir, "bolvander")
        shutil.copy(BINARY, self.exe)
        if config is not None:
            self.write("bolvander.cfg", config.replace("{dir}", self.dir))
        self.env = dict(os.environ)
        self.env.setdefault("QT_QPA_PLATFORM", "offscreen")
        self.env["HOME"] = self.dir
        self.env.update(env or {})
        if timings:  # the program's waits, shortened: "startupTick=300,requestLimit=3000"
            self.env["BOLVANDER_TEST_TIMINGS"] = timings
        self.descriptor_limit = descriptor_limit  # (soft, hard) for the program, as prlimit sets it
        self.proc = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)

    def start(self, port=None):
        # Started from another working directory: the folder is found through the executable.
        # What the program writes to stderr (sanitizer reports among it) stays in its folder.
        self.stderr = open(self.path("stderr.txt"), "wb")
        limits = None
        if self.descriptor_limit:
            limits = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, self.descriptor_limit)  # noqa: E731
        self.started = time.monotonic()
        self.proc = subprocess.Popen([self.exe], cwd="/", env=self.env, preexec_fn=limits,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr)
        if port is not None and not wait_for(lambda: port_open(port) or self.proc.poll() is not None):
            raise RuntimeError("program does not listen on %d" % port)
        return self

    def wait_for_startup_tick(self, timeout=10):
        """Waits for the start-up tick, which writes the held-back lines to the log."""
        if not wait_for(lambda: "Konfig-Datei " in self.log(), timeout=timeout):
            raise RuntimeError("no start-up tick in the log")

    def log(self):
        try:
            with open(self.path("bolvander.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        if self.proc:
            self.stderr.close()
            if self.proc.returncode not in (0, -9):
                with open(self.path("stderr.txt"), "rb") as f:
                    report = f.read().decode("utf-8", "replace")
                print("\nstderr of %s (status %s):\n%s" % (self.exe, self.proc.returncode, report[-6000:]))
        shutil.rmtree(self.dir, ignore_errors=True)


def config(port, client_ip="127.0.0.1", extra_programm="", desktop=""):
    return ("[Programm]\nClientIP=%s\nPort=%d\nlogDatei={dir}/bolvander.log\n%s\n[Desktop]\n%s\n"
            % (client_ip, port, extra_programm, desktop))


def raw_call(port, payload_pieces, source="127.0.0.1", timeout=5.0, pause=0.05):
    """Sends the pieces as separate packets and reads until the program closes."""
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    for i, piece in enumerate(payload_pieces):
        s.sendall(piece)
        if i + 1 < len(payload_pieces):
            time.sleep(pause)
    data = b""
    try:
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:  # cut off without reading what was sent
                break
            if not chunk:
                break
            data += chunk
    finally:
        s.close()
    return data


def classic_request(body, host="127.0.0.1:7654"):
    header = ("POST /RPC2 HTTP/1.0\r\nHost: %s\r\nUser-Agent: xmlrpclib.py/1.0.1 (by www.pythonware.com)\r\n"
              "Content-Type: text/xml\r\nContent-Length: %d\r\n\r\n" % (host, len(body))).encode()
    return header, body


def method_body(name, params=""):
    return ("<?xml version='1.0'?>\n<methodCall>\n<methodName>%s</methodName>\n<params>\n%s</params>\n"
            "</methodCall>\n" % (name, params)).encode()

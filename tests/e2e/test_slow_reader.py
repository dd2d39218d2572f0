"""Large answers reach print servers that read slowly, in a network namespace of the test's own
whose small send buffers keep most of the answer in the program while the peer reads."""

import ctypes
import fcntl
import os
import socket
import struct
import threading
import time
import unittest
import xmlrpc.client

import xdesk
from harness import Program, classic_request, config, free_port, wait_for

CLONE_NEWNET = 0x40000000


def private_network():
    """Moves this process into a network namespace of its own with loopback up and small TCP send
    buffers; False when that is not allowed (not root)."""
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNET) != 0:
        return False
    with socket.socket() as s:  # SIOCGIFFLAGS, SIOCSIFFLAGS: lo up
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s.fileno(), 0x8913, request))[1]
        fcntl.ioctl(s.fileno(), 0x8914, struct.pack("16sH", b"lo", flags | 1))
    with open("/proc/sys/net/ipv4/tcp_wmem", "w") as f:
        f.write("4096 16384 16384")
    return True


def read_answer(s, rate=None, start_after=0.0):
    """Reads the answer to its end: at rate bytes a second, after a pause of start_after seconds."""
    time.sleep(start_after)
    data = b""
    while True:
        chunk = s.recv(8192)
        if not chunk:
            return data
        data += chunk
        if rate:
            time.sleep(len(chunk) / rate)


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display (run under xvfb_run.py)")
class SlowReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or not private_network():
            raise unittest.SkipTest("needs root for a network namespace of its own")

    def test_large_answers_reach_slow_and_late_readers(self):
        port = free_port()
        program = Program(config(port), env={"QT_QPA_PLATFORM": "xcb"})
        self.addCleanup(program.stop)
        program.start(port)
        # 100 fields whose prefilled values come back in the answer: about 870 KB.
        labels = [xmlrpc.client.Binary(("Feld %d:" % i).encode()) for i in range(100)]
        names = ["feld%d" % i for i in range(100)]
        values = {n: xmlrpc.client.Binary(bytes([65 + i % 26]) * 6500) for i, n in enumerate(names)}
        header, body = classic_request(xmlrpc.client.dumps((labels, names, values), "askDatas").encode())
        readers = {"80 KB/s": dict(rate=80 * 1024), "after 15 s": dict(start_after=15.0)}
        results, threads = {}, []
        for name, how in readers.items():
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)  # the peer's buffer holds little too
            s.settimeout(90)
            s.connect(("127.0.0.1", port))
            s.sendall(header + body)
            dialog = xdesk.wait_window("^Bitte Daten eingeben$", min_width=200)
            time.sleep(0.5)
            xdesk.click_data_entry_ok(dialog)  # the prefilled values go back
            self.assertTrue(wait_for(lambda: not xdesk.visible_windows("^Bitte Daten eingeben$")))

            def read(s=s, name=name, how=how):
                results[name] = read_answer(s, **how)
                s.close()
            threads.append(threading.Thread(target=read))
            threads[-1].start()
        for t in threads:
            t.join(120)
        for name, data in results.items():
            head, _, document = data.partition(b"\n\n")
            length = int(head.split(b"Content-Length: ")[1].split(b"\n")[0])
            self.assertGreater(length, 800 * 1024, name)
            self.assertEqual(len(document), length, name)
            answer = xmlrpc.client.loads(document)[0][0]
            self.assertEqual(answer["feld99"].data, b"V" * 6500, name)
        self.assertEqual(set(results), set(readers))
        self.assertNotIn("nicht zugestellt", program.log())


if __name__ == "__main__":
    unittest.main()

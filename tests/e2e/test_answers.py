"""Every answer reaches the print server, however its connection ends on the peer's side."""

import socket
import threading
import time
import unittest

from harness import Program, classic_request, config, free_port, method_body


def busy_wait(microseconds):
    """Waits a few microseconds; sleep() cannot wait that short."""
    end = time.perf_counter() + microseconds / 1e6
    while time.perf_counter() < end:
        pass


class StrayBytesTest(unittest.TestCase):
    def test_crlf_after_the_request_never_costs_an_answer(self):
        # Old HTTP/1.0 clients send a CRLF after the body of a POST. Sent at
        # every moment around the answer, it must never turn the end of the
        # connection into a reset that destroys the answer on its way.
        port = free_port()
        program = Program(config(port))
        self.addCleanup(program.stop)
        program.start(port)
        header, body = classic_request(method_body("nop"))
        expected = None
        outcomes = {"answered": 0, "lost": 0, "reset": 0}
        lock = threading.Lock()

        def peer(worker, calls):
            nonlocal expected
            for i in range(calls):
                delay = (i * 7 + worker * 13) % 201  # 0 to 200 microseconds
                s = socket.socket()
                s.settimeout(10)
                try:
                    s.connect(("127.0.0.1", port))
                    if i % 2:  # header and body in one packet or in two
                        s.sendall(header + body)
                    else:
                        s.sendall(header)
                        s.sendall(body)
                    busy_wait(delay)
                    s.sendall(b"\r\n")
                    data = b""
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                    outcome = "answered" if data.endswith(b"</methodResponse>") else "lost"
                except ConnectionResetError:
                    outcome = "reset"
                finally:
                    s.close()
                with lock:
                    outcomes[outcome] += 1
                    if outcome == "answered":
                        expected = expected or data
                        if data != expected:
                            outcomes["answered"] -= 1
                            outcomes["lost"] += 1

        workers = [threading.Thread(target=peer, args=(w, 1000)) for w in range(4)]
        for w in workers:
            w.start()
        for w in workers:
            w.join(300)
        self.assertEqual(outcomes, {"answered": 4000, "lost": 0, "reset": 0})
        self.assertNotIn("nicht zugestellt", program.log())

    def test_peer_that_ends_its_side_with_the_request_gets_the_answer(self):
        # A peer that shuts down its sending side after the request still reads.
        port = free_port()
        program = Program(config(port))
        self.addCleanup(program.stop)
        program.start(port)
        for name in ("nop", "quitApplication"):
            header, body = classic_request(method_body(name))
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(header + body)
            s.shutdown(socket.SHUT_WR)
            data = b""
            while chunk := s.recv(65536):
                data += chunk
            s.close()
            self.assertTrue(data.startswith(b"HTTP/1.0 200 OK\n"), (name, data))
            self.assertTrue(data.endswith(b"</methodResponse>"), (name, data))
        self.assertEqual(program.proc.wait(10), 0)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Measures Bolvander on this machine and writes bench/RESULTS.md.

    python3 bench/run.py [BUILD_DIR]
    BENCH_NOP_ONLY=1 BENCH_SECONDS=3 python3 bench/run.py [BUILD_DIR]   # the nop table only, printed

nop calls per second and latency against the built program (without a log, with
a log file as administrators run it, with a log file and debug=1, and over
TLS 1.3 against a bare C OpenSSL loop) and
against three references run in the same rounds: Python's xmlrpc.server, a C
loop that closes correctly (half-close, close once the peer has ended, epoll)
and a bare C accept/read/write/close loop that closes at once, with 1 and 4
clients; resident memory idle
and after 100,000 calls; the time from start to a listening port; the cost of a
log line on a short and a long log; decoding the largest calls; the idle program's
wakeups in 30 s with no tray, an XEmbed tray and a StatusNotifier host.
"""

import datetime
import os
import platform
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
LOADCLIENT = os.path.join(BUILD, "bench/loadclient")
BARELOOP = os.path.join(BUILD, "bench/bareloop")
BARELOOP_LINGER = os.path.join(BUILD, "bench/bareloop_linger")
BARELOOP_TLS = os.path.join(BUILD, "bench/bareloop_tls")
SECONDS = float(os.environ.get("BENCH_SECONDS", "10"))
# The servers take turns in each round, so that a slow phase of the machine hits all; each figure is the
# median of the rounds.
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))

REFERENCE = r'''
import sys
from xmlrpc.server import SimpleXMLRPCServer
server = SimpleXMLRPCServer(("127.0.0.1", int(sys.argv[1])), logRequests=False)
server.register_function(lambda: True, "nop")
server.serve_forever()
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.001)
    return False


def start_program(extra=""):
    folder = tempfile.mkdtemp(prefix="bolvander-bench-")
    shutil.copy(os.path.join(BUILD, "bolvander"), folder)
    port = free_port()
    with open(os.path.join(folder, "bolvander.cfg"), "w") as f:
        f.write("[Programm]\nClientIP=127.0.0.1\nPort=%d\n%s\n" % (port, extra.replace("{dir}", folder)))
    proc = subprocess.Popen([os.path.join(folder, "bolvander")], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert wait_port(port), "program does not listen"
    return proc, port, folder


def stop(proc, folder=None):
    proc.kill()
    proc.wait()
    if folder:
        shutil.rmtree(folder, ignore_errors=True)


def load(port, clients, seconds=SECONDS, extra=()):
    out = subprocess.run([LOADCLIENT, str(port), str(clients), str(seconds), *extra], capture_output=True,
                         text=True).stdout
    return dict((k, float(v)) for k, v in re.findall(r"(\w+)=([\d.]+)", out))


def make_certificates(folder):
    """A CA, the workstation's certificate (localhost) and the print server's, made with the openssl command."""
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "ca.key",
            "-out", "ca.pem", "-days", "2", "-subj", "/CN=bench-ca", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, extension in (("workstation", "subjectAltName=DNS:localhost,IP:127.0.0.1"),
                            ("printserver", "basicConstraints=CA:FALSE")):
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", name + ".key",
                "-out", name + ".csr", "-subj", "/CN=" + name)
        with open(os.path.join(folder, name + ".ext"), "w") as f:
            f.write(extension + "\n")
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext")
    return {name: os.path.join(folder, name) for name in
            ("ca.pem", "workstation.pem", "workstation.key", "printserver.pem", "printserver.key")}


def tls_rows(seconds=SECONDS):
    """nop over TLS 1.3, one handshake per call, against the bare C OpenSSL loop in the same rounds."""
    certs = make_certificates(tempfile.mkdtemp(prefix="bolvander-bench-certs-"))
    client = (certs["ca.pem"], certs["printserver.pem"], certs["printserver.key"])
    bare_port = free_port()
    bare = subprocess.Popen([BARELOOP_TLS, str(bare_port), certs["workstation.pem"], certs["workstation.key"],
                             certs["ca.pem"]])
    assert wait_port(bare_port)
    keys = "logDatei={dir}/bolvander.log\nTLSZertifikat=%s\nTLSSchluessel=%s\nTLSClientCA=%s" % (
        certs["workstation.pem"], certs["workstation.key"], certs["ca.pem"])
    rows = []
    for clients in (1, 4):
        runs = {"bare": [], "program": []}
        for _ in range(ROUNDS):
            runs["bare"].append(load(bare_port, clients, seconds, ("nop", *client)))
            proc, port, folder = start_program(keys)
            time.sleep(3.5)
            runs["program"].append(load(port, clients, seconds, ("nop", *client)))
            stop(proc, folder)
        bare_r = sorted(runs["bare"], key=lambda r: r["calls_per_s"])[ROUNDS // 2]
        prog_r = sorted(runs["program"], key=lambda r: r["calls_per_s"])[ROUNDS // 2]
        for name, r in (("bare C OpenSSL loop", bare_r), ("program, TLS, log file, debug=0", prog_r)):
            rows.append("| %s | %d | %d | %d | %.0f | %.2f | %d | %d |" % (
                name, clients, r["calls"], r["errors"], r["calls_per_s"],
                r["calls_per_s"] / bare_r["calls_per_s"] if bare_r["calls_per_s"] else 0, r["p50_us"], r["p99_us"]))
    stop(bare)
    return rows


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def idle_wakeups():
    """The section of bench/idle_wakeups.py, which needs Xvfb, trayer and xfce4-panel."""
    if not all(shutil.which(tool) for tool in ("Xvfb", "trayer", "xfce4-panel")):
        return "## Idle wakeups\n\nNot measured: Xvfb, trayer or xfce4-panel missing.\n"
    out = subprocess.run([sys.executable, os.path.join(ROOT, "bench/idle_wakeups.py"), BUILD],
                         capture_output=True, text=True, timeout=900)
    return out.stdout if out.returncode == 0 else "## Idle wakeups\n\nFailed:\n\n    %s\n" % out.stderr[-500:]


def main():
    rows = []
    results = {}
    python_ref = subprocess.Popen([sys.executable, "-c", REFERENCE, str(free_port())])
    correct_ref = subprocess.Popen([BARELOOP_LINGER, str(free_port())])
    bare_ref = subprocess.Popen([BARELOOP, str(free_port())])
    references = [("Python xmlrpc.server", int(python_ref.args[-1])),
                  ("C loop that closes correctly", int(correct_ref.args[-1])),
                  ("bare C loop, closes at once", int(bare_ref.args[-1]))]
    for _, port in references:
        assert wait_port(port)
    configs = [("program, no log", ""),
               ("program, log file, debug=0", "logDatei={dir}/bolvander.log"),
               ("program, log file, debug=1", "logDatei={dir}/bolvander.log\ndebug=1")]
    names = [r[0] for r in references] + [c[0] for c in configs]

    def median(runs):
        """The round with the median calls per second, with p50 and p99 each the median of the rounds."""
        middle = dict(sorted(runs, key=lambda r: r["calls_per_s"])[len(runs) // 2])
        for key in ("p50_us", "p99_us"):
            middle[key] = sorted(r[key] for r in runs)[len(runs) // 2]
        return middle

    for clients in (1, 4):
        runs = {name: [] for name in names}
        for _ in range(ROUNDS):  # the servers take turns, so that a slow phase of the machine hits all
            for name, port in references:
                runs[name].append(load(port, clients))
            for name, extra in configs:
                proc, port, folder = start_program(extra)
                time.sleep(3.5)  # past the start-up timer
                runs[name].append(load(port, clients))
                stop(proc, folder)
        for name, r in runs.items():
            results[(name, clients)] = median(r)
    stop(python_ref)
    stop(correct_ref)
    stop(bare_ref)

    for clients in (1, 4):
        python_cps = results[(references[0][0], clients)]["calls_per_s"]
        correct = results[(references[1][0], clients)]
        for name in names:
            r = results[(name, clients)]
            rows.append("| %s | %d | %d | %d | %.0f | %.2f | %.2f | %d | %d | %d | %.2f |" % (
                name, clients, r["calls"], r["errors"], r["calls_per_s"],
                r["calls_per_s"] / python_cps if python_cps else 0,
                r["calls_per_s"] / correct["calls_per_s"] if correct["calls_per_s"] else 0,
                r["p50_us"], r["p99_us"], correct["p99_us"],
                r["p99_us"] / correct["p99_us"] if correct["p99_us"] else 0))

    if os.environ.get("BENCH_NOP_ONLY"):  # the nop table alone, printed; RESULTS.md stays as it is
        print("\n".join(rows))
        return

    # Memory: idle, after 100,000 calls, after 200,000 calls; descriptors alike.
    proc, port, folder = start_program()
    time.sleep(3.5)
    idle, idle_fds = rss_kib(proc.pid), fds(proc.pid)
    done = 0
    marks = []
    while done < 200000:
        r = load(port, 4, 2)
        done += int(r["calls"])
        if done >= 100000 and len(marks) == 0:
            marks.append((done, rss_kib(proc.pid)))
    marks.append((done, rss_kib(proc.pid)))
    time.sleep(0.5)
    end_fds = fds(proc.pid)
    stop(proc, folder)

    # Start to listening port, five times.
    starts = []
    for _ in range(5):
        folder = tempfile.mkdtemp(prefix="bolvander-bench-")
        shutil.copy(os.path.join(BUILD, "bolvander"), folder)
        port = free_port()
        with open(os.path.join(folder, "bolvander.cfg"), "w") as f:
            f.write("[Programm]\nPort=%d\n" % port)
        t0 = time.monotonic()
        p = subprocess.Popen([os.path.join(folder, "bolvander")], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(port)
        starts.append((time.monotonic() - t0) * 1000)
        stop(p, folder)
    starts.sort()

    tls = tls_rows()

    core = subprocess.run([os.path.join(BUILD, "bench/bench_core")], capture_output=True, text=True).stdout

    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        m = re.search(r"model name\s*:\s*(.+)", f.read())
        if m:
            cpu = m.group(1)
    lines = [
        "# Benchmark results",
        "",
        "Machine: %s, %d cores, Linux %s. Date: %s. Build: %s (RelWithDebInfo)." % (
            cpu, os.cpu_count(), platform.release(), datetime.date.today().isoformat(), os.path.relpath(BUILD, ROOT)),
        "",
        "Reproduce: `bash scripts/build.sh build && python3 bench/run.py build` (each load run lasts %g s;"
        " `BENCH_SECONDS` changes it; %d interleaved rounds, `BENCH_ROUNDS` changes them: in each round every"
        " server takes its turn, and each figure is the median of the rounds)." % (SECONDS, ROUNDS),
        "",
        "## nop calls, one connection per call",
        "",
        "`bench/loadclient PORT CLIENTS SECONDS`: each client connects, sends the classic HTTP/1.0 request,"
        " reads to the end and closes, again and again. The references serve `nop` on the same machine in the"
        " same rounds: Python's `xmlrpc.server`; `bench/bareloop_linger`, a C loop on epoll that closes"
        " correctly: it accepts, reads the request, writes a fixed answer, shuts down its sending side and"
        " closes once the peer has ended its side, so that bytes the peer sends after its request never"
        " reset the connection under the answer; and `bench/bareloop`, a bare blocking loop that closes at"
        " once after its write, which can lose answers that way and is shown for comparison only. The"
        " ratios are to the loop that closes correctly. Administrators run the program with a log file and"
        " debug=0.",
        "",
        "| server | clients | calls | errors | calls/s | ratio to Python | ratio to correct loop | p50 µs"
        " | p99 µs | correct loop p99 µs | p99 to correct loop's |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
        *rows,
        "",
        "## nop over TLS 1.3, one handshake per call",
        "",
        "`bench/loadclient PORT CLIENTS SECONDS nop CA CERT KEY` connects per call, as the print server does,"
        " and makes a TLS 1.3 handshake with its own certificate each time (P-256 keys). The reference,"
        " `bench/bareloop_tls`, accepts, makes the handshake with OpenSSL checking the caller's certificate,"
        " reads the request, writes a fixed answer, sends close_notify and closes. The program runs with a"
        " log file and debug=0.",
        "",
        "| server | clients | calls | errors | calls/s | ratio to bare OpenSSL loop | p50 µs | p99 µs |",
        "|---|---|---|---|---|---|---|---|",
        *tls,
        "",
        "## Memory and descriptors",
        "",
        "| state | calls served | resident KiB |",
        "|---|---|---|",
        "| idle after start | 0 | %d |" % idle,
        *["| after calls | %d | %d |" % m for m in marks],
        "",
        "Open descriptors: %d idle, %d after the calls." % (idle_fds, end_fds),
        "",
        "## Start to listening port",
        "",
        "Five starts, milliseconds: %s (median %.0f)." % (", ".join("%.0f" % s for s in starts), starts[2]),
        "",
        "## Log lines and decoding (`bench/bench_core`)",
        "",
        "```",
        core.strip(),
        "```",
        "",
        idle_wakeups(),
        "## Targets",
        "",
        "- nop at least twice Python's calls per second with 1 and 4 clients, no error; p99 with 4"
        " clients under 1 ms: see the table.",
        "- With a log file and debug=0 (the administrators' configuration), nop at 0.85 of the loop that closes"
        " correctly or better with 1 and 4 clients, and p99 with 4 clients within 1.3 times its p99, without"
        " losing an answer.",
        "- A log line under 5 µs, and its cost flat however long the log is.",
        "- No memory growth after 100,000 calls: compare the two rows after calls.",
        "- nop over TLS 1.3 at 0.8 of the bare OpenSSL loop or better.",
        "- No wakeup of the idle program in 30 s with no tray, an XEmbed tray and a StatusNotifier host.",
        "",
        "The first measurements missed the first targets (1.3 to 2 times the reference with 4 clients,"
        " p99 up to 1.4 ms, 28 MB growing to 86 MB). Profiles with `valgrind --tool=callgrind` and"
        " `strace -c` named the causes: one QTcpSocket per connection cost about 25 system calls and several"
        " posted events per call, a request that came with the connection waited for another turn of the"
        " loop, GLib's event dispatcher added work on every turn, and each answered connection armed a"
        " 10-second single-shot timer of its own, 100,000 of them alive at a time. The socket component now"
        " watches plain descriptors (8 system calls per call), reads such a request at once, runs on Qt's own"
        " dispatcher and sweeps lingering connections with one timer.",
        "",
        "A log line used to open, write and close the file: 25.8 µs a line, and with a log file nop ran at"
        " 0.25 to 0.45 of the bare loop. The file now stays open and each line is one write; the path is"
        " checked once a second so that a rotated log is followed, and the time stamp is made once a second.",
        "",
        "With debug=1 every call also goes to the debug memo; that diagnostic mode has no target. The memo"
        " collects lines in a list and takes them in batches, since a text view costs tens of microseconds a"
        " line.",
        "",
        "The p99 with 4 clients then stayed at 1.5 times the bare loop's while each answered connection"
        " waited for the peer's close: a shutdown, a second read and a notifier event per call, and about"
        " 40 µs of the server's CPU time a call against the bare loop's 22 (`perf`, `/proc/PID/stat`). A"
        " connection whose peer sent nothing more was then closed with its answer, which went out with"
        " MSG_MORE so that the end of the stream rode in its segment. That lost answers: a peer's CRLF"
        " after its request, arriving between the check for unread bytes and the close, turned the close"
        " into a reset that destroyed the answer still held back (1 to 1.5 % of calls with such a peer)."
        " An answered connection is now closed at once only when the peer has already ended its side;"
        " otherwise it half-closes and drains until the peer's end, as the reference that closes correctly"
        " does, and the targets are measured against that reference.",
        "",
    ]
    with open(os.path.join(ROOT, "bench/RESULTS.md"), "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    main()

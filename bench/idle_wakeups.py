#!/usr/bin/env python3
"""How often the idle program wakes up: context switches of all its threads in 30 s, on an X display of
its own (Xvfb) with a private session bus, for three desktops: no tray at all (the info window shows
the credit), an XEmbed tray (trayer) and a StatusNotifier host (xfce4-panel's Status Tray).

    python3 bench/idle_wakeups.py [BUILD_DIR]

Prints a Markdown section for bench/RESULTS.md. The program runs without a log file, since a log file
is looked at once a second so that a rotated log is followed.
"""

import glob
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests/e2e"))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
os.environ.setdefault("BOLVANDER_BINARY", os.path.join(BUILD, "bolvander"))
SECONDS = float(os.environ.get("IDLE_SECONDS", "30"))

import hosts  # noqa: E402
from harness import Program, free_port, wait_for  # noqa: E402


def switches(pid):
    """Voluntary and involuntary context switches summed over the threads, and the thread count."""
    voluntary = involuntary = threads = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                text = f.read()
        except FileNotFoundError:
            continue
        threads += 1
        for line in text.splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                voluntary += int(line.split()[1])
            elif line.startswith("nonvoluntary_ctxt_switches:"):
                involuntary += int(line.split()[1])
    return voluntary, involuntary, threads


def measure(desktop_kind):
    desktop = hosts.Desktop()
    try:
        if desktop_kind == "XEmbed tray (trayer)":
            desktop.start(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                           "--height", "24", "--transparent", "false", "--tint", "0xdddddd"])
        elif desktop_kind == "StatusNotifier host (xfce4-panel)":
            hosts.start_xfce_panel(desktop)
        program = Program("[Programm]\nClientIP=127.0.0.1\nPort=%d\n[Desktop]\nInfo=0\n" % free_port(),
                          env={"QT_QPA_PLATFORM": "xcb",
                               "DBUS_SESSION_BUS_ADDRESS": desktop.env["DBUS_SESSION_BUS_ADDRESS"],
                               "XDG_RUNTIME_DIR": desktop.runtime})
        try:
            program.start()
            # After the start-up tick (3 s) and the wait for a tray (5 s) nothing is due
            # but one timer armed at the start that fires once, about 30 s after it
            # (seen with strace); the measure starts after that.
            time.sleep(40)
            pid = program.proc.pid
            before = switches(pid)
            time.sleep(SECONDS)
            after = switches(pid)
            return after[0] - before[0], after[1] - before[1], after[2]
        finally:
            program.stop()
    finally:
        desktop.stop()


def main():
    display = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        os.environ["DISPLAY"] = ":" + display.stdout.readline().decode().strip()
        rows = []
        for kind in ("no tray", "XEmbed tray (trayer)", "StatusNotifier host (xfce4-panel)"):
            voluntary, involuntary, threads = measure(kind)
            rows.append("| %s | %d | %d | %d |" % (kind, voluntary, involuntary, threads))
    finally:
        display.kill()
        display.wait()
    print("## Idle wakeups (`bench/idle_wakeups.py`)\n")
    print("Context switches of all the program's threads in %d s while it waits, Info=0, no log file.\n"
          % SECONDS)
    print("| desktop | voluntary | involuntary | threads |")
    print("|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()

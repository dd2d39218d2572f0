"""Runs a command under an X server of its own: Xvfb picks a free display
itself (-displayfd), so tests that start at the same moment never race for
one, as xvfb-run -a's guess of the next free number can.

    python3 xvfb_run.py COMMAND [ARGUMENT ...]
"""

import os
import subprocess
import sys


def main():
    read_end, write_end = os.pipe()
    # -noreset: the server stays up when its last client goes, as between two
    # window managers of one test; a server that resets refuses the next client
    # for a moment.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-noreset", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as answer:
        display = answer.readline().strip()
    if not display:
        sys.exit("Xvfb did not start (exit status %s)" % server.wait())
    try:
        status = subprocess.call(sys.argv[1:], env=dict(os.environ, DISPLAY=":" + display))
    finally:
        server.terminate()
        server.wait(10)
    sys.exit(status)


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Installs what is missing, builds the program and the call tool, and starts
# Bolvander from demo/ with a demo configuration: debug menu, desktop info
# window, a log file and a balance file. Without a display it runs on the
# offscreen platform. Try it from another shell:
#   build/tools/bolvander-call 127.0.0.1 nop
#   python3 -c "import xmlrpc.client as x; print(x.ServerProxy('http://127.0.0.1:7654').nop())"
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/install-deps.sh --program

fresh_log demo-build
step demo-build "Configuring build/" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
step demo-build "Building bolvander and bolvander-call" \
    cmake --build build --target bolvander bolvander-call -j "$(nproc)"

demo=$PWD/demo
mkdir -p "$demo"
cp build/bolvander "$demo/"
cat >"$demo/saldo.txt" <<'TXT'
Account balance : 12,50
Total paid : 7,50
TXT
cat >"$demo/bolvander.cfg" <<CFG
[Programm]
ClientIP=127.0.0.1
Port=7654
poorman=2,00
Balance Datei=$demo/saldo.txt
logDatei=$demo/bolvander.log
debug=1
AlleErlauben=1

[Desktop]
Menue=1
Info=1
XPos=-10
YPos=10
CFG

# A session has a runtime folder; a root shell on a fresh machine often has none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=/tmp/runtime-$(id -u)
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    # The offscreen platform has no system tray and cannot stack or resize
    # windows for the window manager; its notes about that say nothing about
    # Bolvander and are left out.
    export QT_LOGGING_RULES="qt.core.qobject.connect.warning=false"
    offscreen_notes='^This plugin does not support '
    echo "No display: running offscreen. End it with Ctrl-C or: build/tools/bolvander-call 127.0.0.1 quitApplication"
fi
if (exec 3<>/dev/tcp/127.0.0.1/7654) 2>/dev/null; then
    echo "Port 7654 is taken: another Bolvander runs on this machine; end it first." >&2
    exit 1
fi
echo "Bolvander listens on port 7654; its log is $demo/bolvander.log"
if [ -n "${offscreen_notes:-}" ]; then
    exec "$demo/bolvander" 2> >(grep --line-buffered -v -e "$offscreen_notes" >&2)
fi
exec "$demo/bolvander"

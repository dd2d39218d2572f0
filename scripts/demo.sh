#!/usr/bin/env bash
# Installs what is missing, builds, and starts Bolvander from demo/ with a demo
# configuration: debug menu, desktop info window, a log file and a balance file.
# Without a display it runs on the offscreen platform. Try it from another shell:
#   python3 -c "import xmlrpc.client as x; print(x.ServerProxy('http://127.0.0.1:7654').nop())"
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build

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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
    echo "No display: running offscreen. End it with a quitApplication call or Ctrl-C."
fi
echo "Bolvander listens on port 7654; its log is $demo/bolvander.log"
exec "$demo/bolvander"

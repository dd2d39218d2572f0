#!/usr/bin/env bash
# Installs with apt whatever of the given packages this machine lacks. With
# --program: what building and running the program needs; with --tests (or
# no arguments): that and the tools of the whole test suite. apt's and dpkg's
# output goes to build/logs/apt.log.
set -euo pipefail
source "$(dirname "$0")/steps.sh"

# Qt's lrelease and lupdate (qt6-l10n-tools) build and check the English texts;
# Qt's translations give its own texts in German.
program=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libssl-dev libxcb-xfixes0-dev
         qt6-l10n-tools qt6-translations-l10n)
# LayerShellQt, with the program where the release builds it for Qt 6 (Debian
# 13 on): there the info window becomes a layer-shell surface on Wayland
# compositors that offer one, and libwayland-client asks the compositor at
# start whether it does. Debian 12's is built for Qt 5, which a Qt 6 program
# cannot use, and is left out.
layer_shell=liblayershellqtinterface-dev
wayland_client=libwayland-dev
layer_shell_for_qt6() {
    apt-cache show --no-all-versions "$layer_shell" 2>/dev/null | grep -q '^Depends:.*qt6-base-dev'
}
# clang with its sanitizer runtime and the symbolizer for readable stacks, the
# X server, tray and window tools of the desktop tests, a private session bus
# for the StatusNotifier tests, weston with XWayland and Qt's Wayland plugin
# for the Wayland tests, the real tray hosts of the tray tests (GNOME Shell with
# its AppIndicator extension, gjs, which runs its notification service, and
# python3-gi for a remote-desktop session on its Wayland screen, xfce4-panel's
# status tray, waybar under sway, with
# wayvnc to click on sway's headless output and xterm as a window to type in), the
# openssl command that makes the TLS tests' certificates, script (bsdutils) that
# starts the program under a terminal, openbox for the window manager's close,
# the accessibility bus and its Python client that read the windows as a
# screen reader does, LXQt's panel (its status notifier plugin under Openbox),
# dunst and xfce4-notifyd as notification services whose history and log the
# notification test reads, and the packaging tools.
tests=(clang libclang-rt-dev llvm python3
       xvfb xauth xdotool trayer x11-utils imagemagick dbus-daemon
       weston xwayland qt6-wayland
       gnome-shell gnome-shell-extension-appindicator gjs libglib2.0-bin x11-apps python3-gi
       xfce4-panel xfconf xfwm4 sway waybar grim wayvnc xterm lxqt-panel
       openbox openssl bsdutils at-spi2-core python3-pyatspi dunst xfce4-notifyd
       dpkg-dev file lintian devscripts)
# KDE Plasma on X11 (KWin, plasmashell's system tray, kded's StatusNotifierWatcher), with the
# tests where the release has Plasma 6 (Debian 13 on); Debian 12's Plasma 5 is not tested.
plasma=(plasma-workspace plasma-desktop kwin-x11 kded6 breeze-icon-theme)
plasma_6() {
    local version
    version=$(apt-cache show --no-all-versions plasma-workspace 2>/dev/null | sed -n 's/^Version: //p')
    [ -n "$version" ] && dpkg --compare-versions "$version" ge 4:6
}

with_layer_shell=true
with_plasma=false
case "${1:-}" in
--program) packages=("${program[@]}") ;;
--tests | "")
    packages=("${program[@]}" "${tests[@]}")
    with_plasma=true
    ;;
*)
    packages=("$@")
    with_layer_shell=false
    ;;
esac
$with_layer_shell && layer_shell_for_qt6 && packages+=("$layer_shell" "$wayland_client")
$with_plasma && plasma_6 && packages+=("${plasma[@]}")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
    echo "All ${#packages[@]} packages needed are installed."
    exit 0
fi

export DEBIAN_FRONTEND=noninteractive
fresh_log apt
step apt "Updating apt's package lists" apt-get update
# Package lists that were missing or old may only now know the Qt 6 build.
if $with_layer_shell && [[ " ${packages[*]} " != *" $layer_shell "* ]] && layer_shell_for_qt6; then
    missing+=("$layer_shell" "$wayland_client")
fi
if $with_plasma && [[ " ${packages[*]} " != *" ${plasma[0]} "* ]] && plasma_6; then
    for p in "${plasma[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
fi
step apt "Installing ${#missing[@]} packages (${missing[*]})" \
    apt-get install -y --no-install-recommends "${missing[@]}"

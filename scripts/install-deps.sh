#!/usr/bin/env bash
# Installs with apt whatever of the given packages this machine lacks; without
# arguments, the build and test tools of the whole project.
set -euo pipefail

packages=("$@")
if ((${#packages[@]} == 0)); then
    packages=(
        cmake g++ make pkg-config clang libclang-rt-14-dev
        qt6-base-dev qt6-base-dev-tools libgl-dev
        python3
        xvfb xauth xdotool trayer x11-utils imagemagick
        dpkg-dev file lintian devscripts
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Configures and builds into build/ (the folder can be given as $1; further
# arguments go to cmake's configure step). Output: build/logs/<folder>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
build=${1:-build}
shift || true
log=$(basename "$build")
fresh_log "$log"
step "$log" "Configuring $build" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
step "$log" "Building $build" cmake --build "$build" -j "$(nproc)"

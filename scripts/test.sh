#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once as built for use,
# once built with clang, AddressSanitizer and UndefinedBehaviorSanitizer, which
# also runs each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j 2)

CC=clang CXX=clang++ cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBOLVANDER_SANITIZE=ON -DBOLVANDER_FUZZ=ON >/dev/null
cmake --build build-sanitize -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
(cd build-sanitize && ctest --output-on-failure -j 2)

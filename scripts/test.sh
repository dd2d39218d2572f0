#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test in two halves: once as
# built for use (gcc, hardened, warnings as errors), once built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, which also runs each fuzz target for a bounded
# time. Both halves run even when the first fails; the last two lines give
# each half's verdict, and the exit status is 0 only when both passed.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
bash scripts/install-deps.sh --tests || exit 1

# Runs the tests of one build folder; prints its verdict into the variable named $1.
run_half() {
    local verdict=$1 build=$2
    shift 2
    local start=$SECONDS
    printf -v "$verdict" 'FAILED'
    bash scripts/build.sh "$build" "$@" || return
    echo "Running the tests of $build ..."
    # Most tests wait (for a host, a window, a limit) far more than they
    # compute, so four run at once on two cores; the heaviest desktops hold a
    # lock that keeps them apart (tests/CMakeLists.txt).
    if (cd "$build" && ctest --output-on-failure -j 4); then
        printf -v "$verdict" 'passed'
    fi
    printf -v "$verdict" '%s (%d s)' "${!verdict}" $((SECONDS - start))
}

run_half plain build -DBOLVANDER_WERROR=ON

# The fast unwinder: the slow one, which would let tests/lsan.supp name the
# functions of the leaks it lets pass, made the sanitizer half so slow that
# tests with time limits failed on a busy machine.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
# The benchmarks are built in the first half; no test runs them.
CC=clang CXX=clang++ run_half sanitized build-sanitize -DBOLVANDER_SANITIZE=ON -DBOLVANDER_FUZZ=ON \
    -DBOLVANDER_BENCH=OFF

echo "Tests as built for use (gcc): $plain"
echo "Tests with sanitizers and fuzz targets (clang): $sanitized"
[[ $plain == passed* && $sanitized == passed* ]]

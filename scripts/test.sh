#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times: a normal
# build, one with AddressSanitizer and UndefinedBehaviorSanitizer, and one with
# ThreadSanitizer; then every fuzz harness runs for ten seconds from its seed corpus (about a
# minute and a half in all); last, the Debian package is built, installed, run and removed
# (scripts/package-test.sh, which needs root).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1"
jobs=$(nproc)
# Most of the suite waits on sockets, child programs and the stand-in rather than the CPU (a
# third of one core per test on average), so the normal and AddressSanitizer suites run two
# tests a core; ThreadSanitizer's tests use the CPU many times over and run one a core.
waiting_jobs=$((jobs * 2))

run_suite() {
  local dir=$1 parallel=$2; shift 2
  echo "== $dir ${*:-(normal build)}"
  scripts/build.sh "$dir" "$@"
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j "$parallel")
}

run_suite build "$waiting_jobs"
# The sanitizer builds need the suite only, not the benchmark program.
run_suite build-asan "$waiting_jobs" -DYEJIAN_SANITIZE=address,undefined -DYEJIAN_BENCH=OFF
run_suite build-tsan "$jobs" -DYEJIAN_SANITIZE=thread -DYEJIAN_BENCH=OFF

echo "== fuzz harnesses, ten seconds each"
scripts/fuzz.sh 10

echo "== the Debian package"
scripts/package-test.sh

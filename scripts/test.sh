#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Release build first, then the core
# and command-line tests under ASan+UBSan, then the engine and FTP tests under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

JOBS=$(nproc)
run_build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== Layering check"
scripts/check-layers.py

echo "== Release build and all tests"
run_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure -j "$JOBS" --timeout 300

echo "== ASan+UBSan: core and command-line tests"
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DTRAWLEX_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" --timeout 600

echo "== TSan: engine and FTP tests"
run_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DTRAWLEX_SANITIZE=thread -DTRAWLEX_BUILD_CLI=OFF -DTRAWLEX_BUILD_GUI=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 600 -L 'engine|ftp'

echo "All tests passed."

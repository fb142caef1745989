#!/usr/bin/env bash
# Installs what is missing, checks the include layering and the formatting, builds with warnings
# as errors, and runs every test: the Release build first, then every test again under
# ASan+UBSan (the window's too), the engine, FTP and SFTP tests under TSan, and each fuzz target
# for a short while (where clang is installed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

JOBS=$(nproc)
run_build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTRAWLEX_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== Layering check"
scripts/check-layers.py

echo "== Format check"
find src tests bench fuzz tools \( -name '*.h' -o -name '*.cpp' \) -print0 |
  xargs -0 clang-format --dry-run --Werror
echo "every source is formatted"

echo "== Release build and all tests"
run_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release --output-on-failure -j "$JOBS" --timeout 300

echo "== ASan+UBSan: every test"
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DTRAWLEX_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" --timeout 600

echo "== TSan: engine, FTP and SFTP tests"
run_build build/tsan -DCMAKE_BUILD_TYPE=Debug -DTRAWLEX_SANITIZE=thread -DTRAWLEX_BUILD_CLI=OFF -DTRAWLEX_BUILD_GUI=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 600 -L 'engine|ftp|sftp'

if command -v clang++ >/dev/null; then
  echo "== libFuzzer: each fuzz target for ${FUZZ_SECONDS:=20} s from its corpus"
  run_build build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRAWLEX_BUILD_FUZZ=ON -DTRAWLEX_BUILD_TESTS=OFF -DTRAWLEX_BUILD_CLI=OFF -DTRAWLEX_BUILD_GUI=OFF
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    # New inputs and any crash go to a scratch folder: the corpus in the tree stays as it is.
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/"
    if ! "$target" "$work" -max_total_time="$FUZZ_SECONDS" -artifact_prefix="$work/" \
        >"$work.log" 2>&1; then
      tail -n 60 "$work.log"
      echo "fuzz_$name failed; the input that did it is in $work"
      exit 1
    fi
    echo "fuzz_$name: $(grep -c . <(ls "$work")) inputs, no failure"
    rm -rf "$work" "$work.log"
  done
fi

echo "All tests passed."

#!/usr/bin/env bash
# Times the engine's local walk of a 100,000-entry tree for '*.txt' against
#   find DIR -name '*.txt' -printf '%s %T@\n'
# on the same tree, in one run: the two alternate, after one warm-up each (both read a warm
# cache), and the medians are compared.
#
# usage: bench/local_walk.sh BUILD_DIR [RUNS]    (RUNS defaults to 11)
# BUILD_DIR is a build with -DTRAWLEX_BUILD_BENCH=ON; its bench/LocalWalkDriver is used.
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME with a "." as decimal separator

build_dir=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-11}
driver="$build_dir/bench/LocalWalkDriver"
[ -x "$driver" ] || { echo "missing $driver: build the target LocalWalkDriver" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
python3 "$here/make_tree.py" "$tree/t" 100000
echo "tree: $(find "$tree/t" -mindepth 1 | wc -l) entries"

find_count=$(find "$tree/t" -name '*.txt' -printf '%s %T@\n' | wc -l)
walk_count=$("$driver" "$tree/t" '*.txt')
echo "matches: find $find_count, engine $walk_count"
[ "$find_count" -eq "$walk_count" ] || { echo "the counts differ" >&2; exit 1; }

# Milliseconds that a command takes, from bash's own clock (no extra process).
time_ms() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) / 1000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

find_times=()
walk_times=()
time_ms find "$tree/t" -name '*.txt' -printf '%s %T@\n' > /dev/null
time_ms "$driver" "$tree/t" '*.txt' > /dev/null
for ((i = 0; i < runs; i++)); do
  find_times+=("$(time_ms find "$tree/t" -name '*.txt' -printf '%s %T@\n')")
  walk_times+=("$(time_ms "$driver" "$tree/t" '*.txt')")
done

find_median=$(printf '%s\n' "${find_times[@]}" | median)
walk_median=$(printf '%s\n' "${walk_times[@]}" | median)
echo "find runs (ms):   ${find_times[*]}"
echo "engine runs (ms): ${walk_times[*]}"
echo "median: find $find_median ms, engine $walk_median ms, ratio $(awk -v w="$walk_median" -v f="$find_median" 'BEGIN { printf "%.2f", w / f }')"

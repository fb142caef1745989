#!/usr/bin/env bash
# The FTP walk benchmark, in one run, all against vsftpd servers this script starts (anonymous,
# read-only, passive ports from the whole ephemeral range) and stops again:
#  1. loopback, one server over a tree of 2,000 folders and 40,020 files: trawlex-cli's whole
#     walk against the floor (the same listings made one by one with the curl command line over
#     one connection), lftp find with its cache off, rclone lsf -R with one checker and with
#     eight, and a minimal Python walker; rounds interleave the tools (the first round is a
#     warm-up) and every run's paths are checked against the tree;
#  2. FTP commands per folder of each tool, from the server's log;
#  3. a 20 ms round trip (a network namespace whose loopback delays every packet): trawlex-cli
#     against rclone with one checker on one server, and trawlex-cli on ten servers at once;
#  4. trawlex-cli's peak RSS on two tree sizes, for every name and for a name matching nothing.
# Prints a summary (bench/ftp/summary.py) and keeps every figure under bench/_work/ftp/results/.
#
# usage: bench/ftp_walk.sh BUILD_DIR [ROUNDS]   (ROUNDS defaults to 5)
# BUILD_DIR holds src/cli/trawlex-cli (a Release build). Runs as root (the network namespace);
# needs vsftpd, lftp, rclone, curl, iptables and libnetfilter-queue-dev (scripts/install-deps.sh).
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-5}
cli="$(cd "$build_dir" && pwd)/src/cli/trawlex-cli"
[ -x "$cli" ] || { echo "missing $cli: build the target trawlex-cli" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
h="$here/ftp"
export FTPBENCH_WORK="${FTPBENCH_WORK:-$here/_work/ftp}"
work=$FTPBENCH_WORK
[ "$(id -u)" -eq 0 ] || { echo "run as root: the 20 ms part makes a network namespace" >&2; exit 2; }
for tool in vsftpd lftp rclone curl iptables-legacy cc; do
  command -v "$tool" > /dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 2; }
done
[ -f /usr/include/libnetfilter_queue/libnetfilter_queue.h ] ||
  { echo "missing libnetfilter-queue-dev: run scripts/install-deps.sh" >&2; exit 2; }

netns=ftpbench
lat_up=0
cleanup() {
  "$h/serve.sh" stop-all > /dev/null 2>&1 || true
  if [ "$lat_up" -eq 1 ]; then NETNS=$netns "$h/latency.sh" down > /dev/null 2>&1 || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

res="$work/results/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$res"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
pid_of() { cat "$work/run/vsftpd-$1.pid"; }
entries_of() { python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); print(m["dirs_incl_root"], m["entries"])' "$1.manifest.json"; }

# One run of one tool through bench.py; trawlex* tools are trawlex-cli command lines.
# usage: run_tool OUT TOOL WARMUP(0|1) BENCH_ARGS...
declare -A trawlex_cmd
run_tool() {
  local out=$1 tool=$2 warm=$3
  shift 3
  local which=(--tools "$tool")
  [ -n "${trawlex_cmd[$tool]:-}" ] && which=(--custom "$tool:trawlex=${trawlex_cmd[$tool]}")
  local count=(--runs 1 --warmup 0)
  [ "$warm" -eq 1 ] && count=(--runs 0 --warmup 1)
  "$h/bench.py" run "${which[@]}" "${count[@]}" --out "$out" "$@"
}

# Rounds 0..ROUNDS (0 is the warm-up), each running every tool once, the order rotated each round.
# usage: run_rounds OUT "TOOL..." BENCH_ARGS...
run_rounds() {
  local out=$1
  local -a tools
  read -r -a tools <<< "$2"
  shift 2
  local n=${#tools[@]}
  for ((r = 0; r <= rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      run_tool "$out" "${tools[$(((i + r) % n))]}" $((r == 0)) "$@"
    done
  done
}

echo "== trees"
python3 "$h/make_tree.py" --out "$work/tree_big" > /dev/null
python3 "$h/make_tree.py" --out "$work/tree_small" --dirs 200 --files 20 > /dev/null
read -r big_dirs big_entries <<< "$(entries_of "$work/tree_big")"
read -r small_dirs small_entries <<< "$(entries_of "$work/tree_small")"
echo "big: $big_dirs folders, $big_entries entries; small: $small_dirs folders, $small_entries entries"

trawlex_cmd[trawlex]="exec $cli -s 'ftp://{H}:{P}/ 1' -n '*' -q --workers 1"

echo "== loopback: one server, $rounds rounds after a warm-up round"
port=$(free_port)
"$h/serve.sh" start vsftpd "$work/tree_big" "$port" > /dev/null
cfg=$(CFG_ONLY=1 "$h/floor.sh" "$work/tree_big" "$port" floor)
run_rounds "$res/loopback.jsonl" "trawlex curl-floor lftp-find-nocache rclone-c1 rclone-c8 ref-walk" \
  --tree "$work/tree_big" --port "$port" --server vsftpd --server-pid "$(pid_of "$port")" \
  --floor-cfg "$cfg"

echo "== FTP commands per folder"
log_port=$(free_port)
LOG=1 "$h/serve.sh" start vsftpd "$work/tree_big" "$log_port" > /dev/null
for tool in trawlex lftp-find-nocache rclone-c1 rclone-c8 ref-walk; do
  run_tool "$res/counts.jsonl" "$tool" 0 --tree "$work/tree_big" --port "$log_port" \
    --server vsftpd --log-file "$work/run/vsftpd-$log_port.log"
done
"$h/serve.sh" stop vsftpd "$log_port"

echo "== memory: peak RSS on two tree sizes"
small_port=$(free_port)
"$h/serve.sh" start vsftpd "$work/tree_small" "$small_port" > /dev/null
for tree in tree_small tree_big; do
  p=$port
  [ "$tree" = tree_small ] && p=$small_port
  read -r _ entries <<< "$(entries_of "$work/$tree")"
  for names in '*' '*.none'; do
    for _ in 1 2 3; do
      status=0
      /usr/bin/time -v -o "$res/time-v.txt" "$cli" -s "ftp://127.0.0.1:$p/ 1" -n "$names" -q \
        --workers 1 > "$res/mem-out.txt" || status=$?
      [ "$status" -le 1 ] || { echo "trawlex-cli failed ($status)" >&2; exit 1; }
      rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$res/time-v.txt")
      results=$(wc -l < "$res/mem-out.txt")
      printf '{"tree": "%s", "entries": %s, "names": "%s", "results": %s, "rss_kb": %s}\n' \
        "$tree" "$entries" "$names" "$results" "$rss" >> "$res/memory.jsonl"
    done
  done
done
rm -f "$res/time-v.txt" "$res/mem-out.txt"
"$h/serve.sh" stop-all

echo "== 20 ms round trip: one server and ten, $rounds rounds after a warm-up round"
lat_up=1
NETNS=$netns "$h/latency.sh" up 10 > "$res/rtt.txt"
cat "$res/rtt.txt"
ten=""
for ((k = 0; k < 10; k++)); do
  NETNS=$netns "$h/serve.sh" start vsftpd "$work/tree_small" $((2141 + k)) > /dev/null
  ten+=" -s 'ftp://{H}:$((2141 + k))/ 1'"
done
trawlex_cmd[trawlex-10]="exec $cli$ten -n '*' -q --workers 10"
run_rounds "$res/rtt20ms.jsonl" "trawlex rclone-c1 trawlex-10" \
  --tree "$work/tree_small" --port 2141 --server vsftpd --netns "$netns" --net-label rtt20ms \
  --timeout 600
cleanup
lat_up=0

python3 - "$res/info.json" <<PY
import json, os, subprocess, sys
def first(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True)
    return (out.stdout or out.stderr).splitlines()[0]
json.dump({"cpus": os.cpu_count(), "load_start": "$load_start",
           "load_end": " ".join(open("/proc/loadavg").read().split()[:3]),
           "curl": first(["curl", "--version"]).split()[1],
           "lftp": first(["lftp", "--version"]).split("Version ")[1].split()[0],
           "rclone": first(["rclone", "version"]).split()[1],
           "vsftpd": first(["dpkg-query", "-W", "-f", "\${Version}", "vsftpd"]),
           "big_dirs": $big_dirs, "big_entries": $big_entries,
           "small_dirs": $small_dirs, "small_entries": $small_entries,
           "rtt": open("$res/rtt.txt").read().strip()}, open(sys.argv[1], "w"))
PY
echo
python3 "$h/summary.py" "$res" | tee "$res/summary.md"
echo "figures: $res"

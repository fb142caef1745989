#!/usr/bin/env bash
# The FTP client's performance goals in one run, on vsftpd, ProFTPD and Pure-FTPd (anonymous,
# read-only servers this script starts and stops), trawlex-cli against rclone lsf -R with eight
# checkers (eight connections):
#  1. 20 ms round trip (a network namespace whose loopback delays every packet), the
#     201-folder tree: trawlex-cli at its defaults, with --connections 8 and with 16;
#  2. 20 ms, the 2,001-folder tree: trawlex-cli at its defaults and with --connections 16;
#  3. loopback, the 2,001-folder tree: trawlex-cli at its defaults;
#  4. memory: trawlex-cli's peak RSS on the 2,001-folder tree (median of three, each server),
#     and its RSS over time with --max-memory 64 and 256 on servers that invent folders
#     without end (tests/support/scripted_ftp_server.py --endless-folders, and pyftpdlib with
#     ftp/serve_pyftpd.py --endless, whose listings never repeat), stopped with SIGINT after
#     ENDLESS_SECONDS if still running; without results (a name matching nothing) for 20 s, then
#     SIGINT; the same limits on vsftpd over the 2,001-folder tree.
# Rounds interleave the tools (the first round is a warm-up, then ROUNDS rounds: medians);
# every run's paths are checked against the tree. Prints the goal tables (ftp/goals.py) and
# keeps the figures under bench/_work/ftp/results/goals-DATE/.
#
# usage: bench/ftp_goals.sh BUILD_DIR [ROUNDS]   (ROUNDS defaults to 5)
# Env: ENDLESS_SECONDS (default 120: enough for --max-memory 256 at ~40,000 results a second),
#      NETNS (the namespace's name, default ftpbench),
#      PARTS (default "loopback memory rtt": the parts to run, e.g. PARTS=memory).
# BUILD_DIR holds src/cli/trawlex-cli (a Release build). Runs as root (the network namespace);
# needs what scripts/install-deps.sh installs; ProFTPD and Pure-FTPd are unpacked from Debian by
# ftp/fetch_servers.sh when missing.
set -euo pipefail
source "$(dirname "$0")/ftp/lib.sh"
bench_init "${1:?usage: $0 BUILD_DIR [ROUNDS]}" "${2:-5}" goals-
need_tools vsftpd rclone curl iptables-legacy cc
need_mlsd_servers
trap bench_cleanup EXIT
trap 'exit 130' INT TERM
servers="vsftpd proftpd pureftpd"
endless_seconds=${ENDLESS_SECONDS:-120}
scripted="$here/../tests/support/scripted_ftp_server.py"

trawlex="$cli -n '*' -q --workers 1"
custom[trawlex]="exec $trawlex -s 'ftp://{H}:{P}/ 1'"
custom[trawlex-c8]="exec $trawlex -s 'ftp://{H}:{P}/ 1' --connections 8"
custom[trawlex-c16]="exec $trawlex -s 'ftp://{H}:{P}/ 1' --connections 16"

# Loopback, 2,001 folders: trawlex-cli against rclone; its peak RSS there.
part_loopback() {
  local kind port
  echo "== loopback, 2,001 folders; peak RSS there"
  for kind in $servers; do
    port=$(free_port)
    "$h/serve.sh" start "$kind" "$work/tree_big" "$port" > /dev/null
    run_rounds "$res/loopback.jsonl" "trawlex rclone-c8" --tree "$work/tree_big" --port "$port" \
      --server "$kind" --server-pid "$(pid_of "$port" "$kind")"
    peak_rss_runs "$res/memory.jsonl" 3 "\"server\": \"$kind\"" \
      "$cli" -s "ftp://127.0.0.1:$port/ 1" -n '*' -q --workers 1
    "$h/serve.sh" stop "$kind" "$port"
  done
}

# One watched run under a memory limit.   usage: watch_memory WHAT LIMIT_MB NAMES PORT [SECONDS]
watch_memory() {
  "$h/clirun.py" watch --seconds "${5:-$endless_seconds}" --out "$res/endless.jsonl" \
    --label "\"what\": \"$1\", \"limit_mb\": $2, \"names\": \"$3\"" -- \
    "$cli" -s "ftp://127.0.0.1:$4/ 1" -n "$3" -q --workers 1 --max-memory "$2" --log
}

# Memory under --max-memory on servers without end, and on vsftpd for comparison.
part_memory() {
  local limit port scripted_port scripted_pid
  echo "== memory under --max-memory, ${endless_seconds} s at most per run"
  mkdir -p "$work/empty"
  : > "$work/run/scripted.out"
  /usr/bin/python3 "$scripted" --root "$work/empty" --endless-folders > "$work/run/scripted.out" &
  scripted_pid=$!
  bench_spawned "$scripted_pid"
  for _ in $(seq 50); do [ -s "$work/run/scripted.out" ] && break; sleep 0.1; done
  scripted_port=$(head -1 "$work/run/scripted.out")
  for limit in 64 256; do
    watch_memory "scripted --endless-folders" "$limit" '*' "$scripted_port"
  done
  kill "$scripted_pid"
  port=$(free_port)
  ENDLESS=200 "$h/serve.sh" start pyftpd "$work/empty" "$port" > /dev/null
  for limit in 64 256; do watch_memory "pyftpdlib --endless 200" "$limit" '*' "$port"; done
  watch_memory "pyftpdlib --endless 200" 64 '*.none' "$port" 20
  "$h/serve.sh" stop pyftpd "$port"
  port=$(free_port)
  "$h/serve.sh" start vsftpd "$work/tree_big" "$port" > /dev/null
  for limit in 64 256; do watch_memory "vsftpd, 2,001 folders" "$limit" '*' "$port"; done
  "$h/serve.sh" stop-all
}

# 20 ms round trip: the 201- and 2,001-folder trees on each server.
part_rtt() {
  local kind k=0
  local -A small_port big_port
  echo "== 20 ms round trip"
  latency_up
  for kind in $servers; do
    small_port[$kind]=$((2141 + k))
    big_port[$kind]=$((2151 + k))
    NETNS=$netns "$h/serve.sh" start "$kind" "$work/tree_small" "${small_port[$kind]}" > /dev/null
    NETNS=$netns "$h/serve.sh" start "$kind" "$work/tree_big" "${big_port[$kind]}" > /dev/null
    k=$((k + 1))
  done
  for kind in $servers; do
    echo "-- 201 folders, $kind"
    run_rounds "$res/rtt20ms-small.jsonl" "trawlex trawlex-c8 trawlex-c16 rclone-c8" \
      --tree "$work/tree_small" --port "${small_port[$kind]}" --server "$kind" \
      --netns "$netns" --net-label rtt20ms --timeout 600
  done
  for kind in $servers; do
    echo "-- 2,001 folders, $kind"
    run_rounds "$res/rtt20ms-big.jsonl" "trawlex trawlex-c16 rclone-c8" \
      --tree "$work/tree_big" --port "${big_port[$kind]}" --server "$kind" \
      --netns "$netns" --net-label rtt20ms --timeout 600
  done
  latency_down
}

echo "== trees"
bench_trees
for part in ${PARTS:-loopback memory rtt}; do "part_$part"; done
write_info
echo
python3 "$h/goals.py" "$res" | tee "$res/goals.md"
echo "figures: $res"

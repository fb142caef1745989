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
source "$(dirname "$0")/ftp/lib.sh"
bench_init "${1:?usage: $0 BUILD_DIR [ROUNDS]}" "${2:-5}" ""
need_tools vsftpd lftp rclone curl iptables-legacy cc
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

echo "== trees"
bench_trees
read -r big_dirs big_entries <<< "$(entries_of "$work/tree_big")"
read -r small_dirs small_entries <<< "$(entries_of "$work/tree_small")"
echo "big: $big_dirs folders, $big_entries entries; small: $small_dirs folders, $small_entries entries"

custom[trawlex]="exec $cli -s 'ftp://{H}:{P}/ 1' -n '*' -q --workers 1"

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
    peak_rss_runs "$res/memory.jsonl" 3 \
      "\"tree\": \"$tree\", \"entries\": $entries, \"names\": \"$names\"" \
      "$cli" -s "ftp://127.0.0.1:$p/ 1" -n "$names" -q --workers 1
  done
done
"$h/serve.sh" stop-all

echo "== 20 ms round trip: one server and ten, $rounds rounds after a warm-up round"
latency_up
ten=""
for ((k = 0; k < 10; k++)); do
  NETNS=$netns "$h/serve.sh" start vsftpd "$work/tree_small" $((2141 + k)) > /dev/null
  ten+=" -s 'ftp://{H}:$((2141 + k))/ 1'"
done
custom[trawlex-10]="exec $cli$ten -n '*' -q --workers 10"
run_rounds "$res/rtt20ms.jsonl" "trawlex rclone-c1 trawlex-10" \
  --tree "$work/tree_small" --port 2141 --server vsftpd --netns "$netns" --net-label rtt20ms \
  --timeout 600
latency_down

write_info
echo
python3 "$h/summary.py" "$res" | tee "$res/summary.md"
echo "figures: $res"

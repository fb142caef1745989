#!/usr/bin/env bash
# Several connections per server: trawlex-cli with its default settings (4 connections), with
# one connection and with eight, against rclone lsf -R with eight checkers, on servers this
# script starts and stops (anonymous, read-only): vsftpd, and ProFTPD and Pure-FTPd, which list
# with MLSD (trawlex-cli --connections 8 there):
#  1. a 20 ms round trip (a network namespace whose loopback delays every packet), the
#     201-folder tree: one server, then trawlex-cli on ten servers at once;
#  2. loopback, the 2,001-folder tree;
#  3. peak RSS on the 2,001-folder tree, one connection and the default;
#  4. explicit FTPS (ftpes://, a certificate made by openssl, --insecure) against plain FTP,
#     loopback and 20 ms.
# Rounds interleave the tools (the first round is a warm-up); every run's paths are checked
# against the tree. Prints a table (bench.py table) per part and keeps the figures under
# bench/_work/ftp/results/.
#
# usage: bench/ftp_connections.sh BUILD_DIR [ROUNDS]   (ROUNDS defaults to 3)
# BUILD_DIR holds src/cli/trawlex-cli (a Release build). Runs as root (the network namespace);
# needs vsftpd, rclone, curl, openssl, iptables and libnetfilter-queue-dev (install-deps.sh);
# ProFTPD and Pure-FTPd are unpacked from Debian by ftp/fetch_servers.sh when missing.
set -euo pipefail
source "$(dirname "$0")/ftp/lib.sh"
bench_init "${1:?usage: $0 BUILD_DIR [ROUNDS]}" "${2:-3}" connections-
need_tools vsftpd rclone curl openssl iptables-legacy cc
need_mlsd_servers
trap bench_cleanup EXIT
trap 'exit 130' INT TERM
mlsd_servers="proftpd pureftpd"

custom[trawlex]="exec $cli -s 'ftp://{H}:{P}/ 1' -n '*' -q --workers 1"
custom[trawlex-c1]="exec $cli -s 'ftp://{H}:{P}/ 1' -n '*' -q --workers 1 --connections 1"
custom[trawlex-c8]="exec $cli -s 'ftp://{H}:{P}/ 1' -n '*' -q --workers 1 --connections 8"
custom[trawlex-ftpes]="exec $cli -s 'ftpes://{H}:{P}/ 1' -n '*' -q --workers 1 --insecure"

echo "== trees"
bench_trees
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$work/bench-key.pem" -out "$work/bench-cert.pem" > /dev/null 2>&1

echo "== loopback, 2,001 folders"
port=$(free_port)
"$h/serve.sh" start vsftpd "$work/tree_big" "$port" > /dev/null
tls_port=$(free_port)
TLS_CERT="$work/bench-cert.pem" TLS_KEY="$work/bench-key.pem" \
  "$h/serve.sh" start vsftpd "$work/tree_big" "$tls_port" > /dev/null
run_rounds "$res/loopback.jsonl" "trawlex trawlex-c1 trawlex-c8 rclone-c8" \
  --tree "$work/tree_big" --port "$port" --server vsftpd --server-pid "$(pid_of "$port")"
run_rounds "$res/loopback-ftpes.jsonl" "trawlex-ftpes" \
  --tree "$work/tree_big" --port "$tls_port" --server vsftpd
for kind in $mlsd_servers; do
  mlsd_port=$(free_port)
  "$h/serve.sh" start "$kind" "$work/tree_big" "$mlsd_port" > /dev/null
  run_rounds "$res/loopback-mlsd.jsonl" "trawlex-c8 rclone-c8" --tree "$work/tree_big" \
    --port "$mlsd_port" --server "$kind" --server-pid "$(pid_of "$mlsd_port" "$kind")"
  "$h/serve.sh" stop "$kind" "$mlsd_port"
done

echo "== memory: peak RSS, 2,001 folders"
for connections in 1 4; do
  peak_rss_runs "$res/memory.jsonl" 3 "\"connections\": $connections" \
    "$cli" -s "ftp://127.0.0.1:$port/ 1" -n '*' -q --workers 1 --connections "$connections"
done
"$h/serve.sh" stop-all

echo "== 20 ms round trip, 201 folders: one server and ten"
latency_up
ten=""
for ((k = 0; k < 10; k++)); do
  NETNS=$netns "$h/serve.sh" start vsftpd "$work/tree_small" $((2141 + k)) > /dev/null
  ten+=" -s 'ftp://{H}:$((2141 + k))/ 1'"
done
NETNS=$netns TLS_CERT="$work/bench-cert.pem" TLS_KEY="$work/bench-key.pem" \
  "$h/serve.sh" start vsftpd "$work/tree_small" 2161 > /dev/null
NETNS=$netns "$h/serve.sh" start proftpd "$work/tree_small" 2171 > /dev/null
NETNS=$netns "$h/serve.sh" start pureftpd "$work/tree_small" 2172 > /dev/null
custom[trawlex-10]="exec $cli$ten -n '*' -q --workers 10"
run_rounds "$res/rtt20ms.jsonl" "trawlex trawlex-c1 rclone-c8 trawlex-10" \
  --tree "$work/tree_small" --port 2141 --server vsftpd --netns "$netns" --net-label rtt20ms \
  --timeout 600
run_rounds "$res/rtt20ms-ftpes.jsonl" "trawlex-ftpes" \
  --tree "$work/tree_small" --port 2161 --server vsftpd --netns "$netns" --net-label rtt20ms \
  --timeout 600
for kind in $mlsd_servers; do
  mlsd_port=$([ "$kind" = proftpd ] && echo 2171 || echo 2172)
  run_rounds "$res/rtt20ms-mlsd.jsonl" "trawlex-c8 rclone-c8" --tree "$work/tree_small" \
    --port "$mlsd_port" --server "$kind" --server-pid "$(pid_of "$mlsd_port" "$kind")" \
    --netns "$netns" --net-label rtt20ms --timeout 600
done
latency_down

for part in loopback loopback-ftpes loopback-mlsd rtt20ms rtt20ms-ftpes rtt20ms-mlsd; do
  echo "== $part"
  "$h/bench.py" table "$res/$part.jsonl"
done
echo "== memory (KB)"
cat "$res/memory.jsonl"
echo "figures: $res"

#!/usr/bin/env bash
# Where trawlex-cli's time goes on one server: a walk at a 20 ms round trip (or on loopback)
# under strace, whose times of every command and reply ftp/clirun.py trace reads (logins in
# round trips, listings per connection and in flight, idle time, the phases of a listing). The
# walk runs with --trace too: its lines (the listing jobs' steps) are in the strace log as
# writes to stderr, and in trace.txt stamped by ftp/clirun.py stamp (as coarse as the CLI's log
# flushes, about 50 ms).
#
# usage: bench/ftp_trace.sh BUILD_DIR vsftpd|proftpd|pureftpd small|big [TRAWLEX_ARGS...]
#   e.g. bench/ftp_trace.sh build proftpd small --connections 16
# Env: LOOPBACK=1 (no delay), NETNS (the namespace's name, default ftpbench).
# Runs as root; needs what ftp_goals.sh needs, and strace.
set -euo pipefail
source "$(dirname "$0")/ftp/lib.sh"
usage="usage: $0 BUILD_DIR vsftpd|proftpd|pureftpd small|big [TRAWLEX_ARGS...]"
bench_init "${1:?$usage}" 1 trace-
kind=${2:?$usage}
tree=tree_${3:?$usage}
shift 3
need_tools vsftpd iptables-legacy cc
command -v strace > /dev/null || { echo "missing strace: apt-get install strace" >&2; exit 2; }
[ "$kind" = vsftpd ] || need_mlsd_servers
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

bench_trees
port=2141
run=()
rtt=20
if [ "${LOOPBACK:-0}" = 1 ]; then
  rtt=0.1
  port=$(free_port)
  "$h/serve.sh" start "$kind" "$work/$tree" "$port" > /dev/null
else
  latency_up
  NETNS=$netns "$h/serve.sh" start "$kind" "$work/$tree" "$port" > /dev/null
  run=(ip netns exec "$netns")
fi
# the system calls to strace.txt, stderr (the trace) through the stamping filter; no results kept
"${run[@]}" strace -f -tt -s 65535 -e trace=connect,sendto,recvfrom,close,write \
  -o "$res/strace.txt" "$cli" -s "ftp://127.0.0.1:$port/ 1" -n '*' -q --workers 1 --trace "$@" \
  2>&1 > /dev/null | "$h/clirun.py" stamp > "$res/trace.txt"
"$h/clirun.py" trace "$res/strace.txt" --port "$port" --rtt-ms "$rtt" |
  tee "$res/trace-summary.md"
echo "system calls: $res/strace.txt; the CLI's trace, stamped: $res/trace.txt"

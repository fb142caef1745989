# Shared steps of the FTP benchmark scripts (bench/ftp_*.sh); sourced, not run.
#
#   source "$(dirname "$0")/ftp/lib.sh"
#   bench_init BUILD_DIR ROUNDS NAME    sets cli, here, h (bench/ftp), work, res, rounds, netns
#   trap bench_cleanup EXIT             stops every server, the delayed namespace, bench_spawn'ed
#                                       processes
#   bench_trees                         the 2,001- and 201-folder trees (ftp/make_tree.py)
#   latency_up                          the 20 ms namespace (ftp/latency.sh), its RTT in $res/rtt.txt
#   custom[NAME]="exec ..."             a trawlex-cli command line for run_tool/run_rounds
#   run_rounds OUT "TOOL..." ARGS...    ROUNDS interleaved rounds after a warm-up (bench.py run)
#   peak_rss_runs OUT N LABEL CMD...    N runs of CMD under /usr/bin/time -v, a JSON line each
#   write_info                          versions, CPUs and load averages in $res/info.json
#
# The 20 ms namespace is "ftpbench" unless NETNS says otherwise (two benchmarks at once on one
# machine each need their own). Work files go to bench/_work/ftp unless FTPBENCH_WORK says
# otherwise.

# usage: bench_init BUILD_DIR ROUNDS RESULTS_PREFIX   (the results folder: PREFIX and the date)
bench_init() {
  local build_dir=${1:?BUILD_DIR} name=${3-}
  rounds=${2:?ROUNDS}
  cli="$(cd "$build_dir" && pwd)/src/cli/trawlex-cli"
  [ -x "$cli" ] || { echo "missing $cli: build the target trawlex-cli" >&2; exit 2; }
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  h="$here/ftp"
  export FTPBENCH_WORK="${FTPBENCH_WORK:-$here/_work/ftp}"
  work=$FTPBENCH_WORK
  netns=${NETNS:-ftpbench}
  unset NETNS # serve.sh and latency.sh take it as where to run: given there only for the 20 ms part
  [ "$(id -u)" -eq 0 ] || { echo "run as root: the 20 ms part makes a network namespace" >&2; exit 2; }
  res="$work/results/$name$(date -u +%Y%m%dT%H%M%SZ)"
  mkdir -p "$res"
  load_start=$(cut -d' ' -f1-3 /proc/loadavg)
  lat_up=0
  spawned=()
}

# Each tool the script needs, else a hint at what installs it.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || [ -x "/usr/sbin/$tool" ] ||
      { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 2; }
  done
  [ -f /usr/include/libnetfilter_queue/libnetfilter_queue.h ] ||
    { echo "missing libnetfilter-queue-dev: run scripts/install-deps.sh" >&2; exit 2; }
}

# ProFTPD and Pure-FTPd, unpacked by ftp/fetch_servers.sh when missing.
need_mlsd_servers() {
  local bin
  for bin in proftpd pure-ftpd; do
    command -v "$bin" > /dev/null || [ -x "$work/servers/usr/sbin/$bin" ] || "$h/fetch_servers.sh"
  done
}

bench_cleanup() {
  local pid
  for pid in "${spawned[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
  "$h/serve.sh" stop-all > /dev/null 2>&1 || true
  NETNS=$netns "$h/serve.sh" stop-all > /dev/null 2>&1 || true
  if [ "$lat_up" -eq 1 ]; then NETNS=$netns "$h/latency.sh" down > /dev/null 2>&1 || true; fi
  lat_up=0
}

# A process the cleanup stops (by its pid only).
bench_spawned() { spawned+=("$1"); }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The pid of a server serve.sh started.   usage: pid_of PORT [KIND]
pid_of() { cat "$work/run/${2:-vsftpd}-$1.pid"; }

# "folders entries" of a tree made by make_tree.py.   usage: entries_of TREE
entries_of() {
  python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); print(m["dirs_incl_root"], m["entries"])' "$1.manifest.json"
}

bench_trees() {
  python3 "$h/make_tree.py" --out "$work/tree_big" > /dev/null
  python3 "$h/make_tree.py" --out "$work/tree_small" --dirs 200 --files 20 > /dev/null
}

latency_up() {
  lat_up=1
  NETNS=$netns "$h/latency.sh" up 10 > "$res/rtt.txt"
  cat "$res/rtt.txt"
}

latency_down() {
  NETNS=$netns "$h/serve.sh" stop-all > /dev/null 2>&1 || true
  NETNS=$netns "$h/latency.sh" down > /dev/null 2>&1 || true
  lat_up=0
}

# trawlex-cli command lines by tool name ({H} host, {P} port: bench.py fills them in).
declare -A custom

# One run of one tool through bench.py: a name of custom[] (trawlex-cli's lines) or of bench.py.
# usage: run_tool OUT TOOL WARMUP(0|1) BENCH_ARGS...
run_tool() {
  local out=$1 tool=$2 warm=$3
  shift 3
  local which=(--tools "$tool")
  [ -n "${custom[$tool]:-}" ] && which=(--custom "$tool:trawlex=${custom[$tool]}")
  local count=(--runs 1 --warmup 0)
  [ "$warm" -eq 1 ] && count=(--runs 0 --warmup 1)
  "$h/bench.py" run "${which[@]}" "${count[@]}" --out "$out" "$@"
}

# Rounds 0..ROUNDS (0 is the warm-up), each running every tool once, the order rotated each round.
# usage: run_rounds OUT "TOOL..." BENCH_ARGS...
run_rounds() {
  local out=$1 r i n
  local -a tools
  read -r -a tools <<< "$2"
  shift 2
  n=${#tools[@]}
  for ((r = 0; r <= rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      run_tool "$out" "${tools[$(((i + r) % n))]}" $((r == 0)) "$@"
    done
  done
}

# N runs of a command under /usr/bin/time -v: one JSON line each with LABEL (a JSON object's
# fields), its peak RSS, its exit status and the lines it printed (the results).
# usage: peak_rss_runs OUT N 'LABEL_FIELDS' CMD...
peak_rss_runs() {
  local out=$1 n=$2 label=$3 i status rss lines
  shift 3
  for ((i = 0; i < n; i++)); do
    status=0
    /usr/bin/time -v -o "$res/time-v.txt" "$@" > "$res/rss-out.txt" || status=$?
    [ "$status" -le 1 ] || { echo "failed ($status): $*" >&2; exit 1; }
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$res/time-v.txt")
    lines=$(wc -l < "$res/rss-out.txt")
    printf '{%s, "results": %s, "rss_kb": %s, "rc": %s, "load1": %s}\n' "$label" "$lines" \
      "$rss" "$status" "$(cut -d' ' -f1 /proc/loadavg)" >> "$out"
  done
  rm -f "$res/time-v.txt" "$res/rss-out.txt"
}

# Versions, CPUs, load averages and tree sizes of the run in $res/info.json.
write_info() {
  python3 - "$res/info.json" "$load_start" "$work" <<'PY'
import json, os, subprocess, sys
out, load_start, work = sys.argv[1:]
def first(cmd):
    try:
        p = subprocess.run(cmd, capture_output=True, text=True)
        return ((p.stdout or p.stderr).splitlines() or ["?"])[0]
    except OSError:
        return "?"
def deb(pkg):
    return first(["dpkg-query", "-W", "-f", "${Version}", pkg])
def tree(name):
    try:
        m = json.load(open(os.path.join(work, name + ".manifest.json")))
        return m["dirs_incl_root"], m["entries"]
    except OSError:
        return None, None
rtt = os.path.join(os.path.dirname(out), "rtt.txt")
info = {"cpus": os.cpu_count(), "load_start": load_start,
        "load_end": " ".join(open("/proc/loadavg").read().split()[:3]),
        "curl": first(["curl", "--version"]).split()[1],
        "lftp": first(["lftp", "--version"]).split("Version ")[-1].split()[0],
        "rclone": first(["rclone", "version"]).split()[-1],
        "vsftpd": deb("vsftpd"),
        "rtt": open(rtt).read().strip() if os.path.exists(rtt) else ""}
info["big_dirs"], info["big_entries"] = tree("tree_big")
info["small_dirs"], info["small_entries"] = tree("tree_small")
json.dump(info, open(out, "w"))
PY
}

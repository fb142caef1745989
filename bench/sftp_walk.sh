#!/usr/bin/env bash
# SFTP walks: trawlex-cli (default settings: 8 connections) against rclone lsf -R with eight
# checkers, both over SFTP to the same OpenSSH sshd (Debian's, internal-sftp, started here in
# a mount namespace of its own, never the system's service), in the same run:
#  1. loopback, the 2,001-folder tree (make_tree.py's default: 40,020 files);
#  2. a 20 ms round trip (ftp/latency.sh's network namespace), the 201-folder tree;
#  3. peak RSS on the 2,001-folder tree: the SFTP walk against an FTP walk of the same tree
#     (vsftpd, ftp/serve.sh).
# Rounds interleave the tools (round 0 is a warm-up and not counted); every run's paths are
# checked against the tree. Prints the medians and the ratios, and keeps every run's figures in
# bench/_work/sftp/results.tsv.
#
# usage: bench/sftp_walk.sh BUILD_DIR [ROUNDS]   (ROUNDS defaults to 5)
# BUILD_DIR holds src/cli/trawlex-cli (a Release build). Runs as root (namespaces); needs
# openssh-server, rclone, vsftpd, iptables and libnetfilter-queue-dev (install-deps.sh).
set -euo pipefail

build_dir=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-5}
cli="$(cd "$build_dir" && pwd)/src/cli/trawlex-cli"
[ -x "$cli" ] || { echo "missing $cli: build the target trawlex-cli" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root: sshd and the 20 ms part need namespaces" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
work="$here/_work/sftp"
export FTPBENCH_WORK="$work" # where ftp/latency.sh and ftp/serve.sh keep their files
netns=sftpbench
mkdir -p "$work/run"
results="$work/results.tsv"
: > "$results"

sshd_pids=()
lat_up=0
cleanup() {
  # unshare ignores SIGTERM while it waits for its child; SIGKILL ends it, and the kernel then
  # ends sshd (--kill-child) and every session in its namespace.
  for pid in "${sshd_pids[@]}"; do kill -KILL "$pid" 2> /dev/null || true; done
  "$here/ftp/serve.sh" stop-all > /dev/null 2>&1 || true
  if [ "$lat_up" -eq 1 ]; then NETNS=$netns "$here/ftp/latency.sh" down > /dev/null 2>&1 || true; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

echo "== trees and keys"
python3 "$here/ftp/make_tree.py" --out "$work/tree_big" > /dev/null
python3 "$here/ftp/make_tree.py" --out "$work/tree_small" --dirs 200 --files 20 > /dev/null
rm -rf "$work/home" "$work/host_ed25519"*
mkdir -p "$work/home/.ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$work/home/.ssh/id_ed25519"
cp "$work/home/.ssh/id_ed25519.pub" "$work/authorized_keys"
: > "$work/home/.ssh/known_hosts"
: > "$work/rclone.conf"

# usage: start_sshd PORT [NETNS]: sshd on 127.0.0.1:PORT, root logs in with the bench's key.
start_sshd() {
  local port=$1 ns=${2:-} config="$work/sshd-$1.conf"
  cat > "$config" << CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
PidFile none
UsePAM no
StrictModes no
AuthorizedKeysFile $work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
MaxStartups 100
MaxSessions 100
LogLevel ERROR
CONF
  local prefix=()
  [ -n "$ns" ] && prefix=(ip netns exec "$ns")
  setsid "${prefix[@]}" unshare --mount --propagation private --pid --fork --kill-child \
    /bin/sh -c "mount -t tmpfs tmpfs /run && mkdir -m 755 /run/sshd &&
                exec /usr/sbin/sshd -D -f '$config' -E '$work/sshd-$port.log'" < /dev/null &
  sshd_pids+=($!)
  disown # ended by cleanup, without a word from the shell
  for _ in $(seq 1 100); do
    "${prefix[@]}" bash -c "exec 3<> /dev/tcp/127.0.0.1/$port" 2> /dev/null && break
    sleep 0.1
  done
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_ed25519.pub")" >> "$work/home/.ssh/known_hosts"
}

# The tree's paths, relative, sorted: what every run must print.
expected_paths() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort); }

# usage: run PART TOOL TREE PORT NETNS ROUND: one timed run, checked; appends to results.tsv.
# trawlex-ftp walks the vsftpd on $ftp_port instead.
run() {
  local part=$1 tool=$2 tree=$3 port=$4 ns=${5:-} round=$6
  local prefix=() out="$work/out.txt" timing="$work/time.txt"
  [ -n "$ns" ] && prefix=(ip netns exec "$ns")
  case $tool in
    trawlex)
      HOME="$work/home" "${prefix[@]}" /usr/bin/time -f "%e %M" -o "$timing" \
        "$cli" -s "sftp://root@127.0.0.1:$port$tree" -n '*' -q --workers 1 > "$out"
      sed -i "s|^sftp://127.0.0.1$tree/||" "$out" ;;
    rclone-c8)
      "${prefix[@]}" /usr/bin/time -f "%e %M" -o "$timing" \
        rclone lsf -R --checkers 8 --config "$work/rclone.conf" --sftp-host 127.0.0.1 \
        --sftp-port "$port" --sftp-user root --sftp-key-file "$work/home/.ssh/id_ed25519" \
        --sftp-known-hosts-file "$work/home/.ssh/known_hosts" --sftp-disable-hashcheck \
        --sftp-shell-type none ":sftp:$tree" > "$out"
      sed -i 's|/$||' "$out" ;;
    trawlex-ftp)
      /usr/bin/time -f "%e %M" -o "$timing" \
        "$cli" -s "ftp://127.0.0.1:$ftp_port/ 1" -n '*' -q --workers 1 > "$out"
      sed -i "s|^ftp://127.0.0.1/||" "$out" ;;
  esac
  if ! cmp -s <(LC_ALL=C sort "$out") "$work/expected-$(basename "$tree").txt"; then
    echo "$tool printed other paths than the tree holds ($part, round $round)" >&2
    exit 1
  fi
  read -r seconds rss < "$timing"
  printf '%s\t%s\t%s\t%s\t%s\n' "$part" "$tool" "$round" "$seconds" "$rss" >> "$results"
}

# usage: rounds PART TREE PORT NETNS TOOL...: round 0 is a warm-up; the order rotates.
rounds() {
  local part=$1 tree=$2 port=$3 ns=$4
  shift 4
  local tools=("$@") n=$#
  for ((r = 0; r <= rounds; r++)); do
    for ((i = 0; i < n; i++)); do
      run "$part" "${tools[$(((i + r) % n))]}" "$tree" "$port" "$ns" "$r"
    done
  done
}

expected_paths "$work/tree_big" > "$work/expected-tree_big.txt"
expected_paths "$work/tree_small" > "$work/expected-tree_small.txt"

echo "== loopback, 2,001 folders"
port=$(free_port)
start_sshd "$port"
rounds loopback "$work/tree_big" "$port" "" trawlex rclone-c8

echo "== memory: the SFTP walk and an FTP walk of the same tree"
ftp_port=$(free_port)
"$here/ftp/serve.sh" start vsftpd "$work/tree_big" "$ftp_port" > /dev/null
rounds memory "$work/tree_big" "$port" "" trawlex trawlex-ftp
"$here/ftp/serve.sh" stop-all > /dev/null

echo "== 20 ms round trip, 201 folders"
lat_up=1
NETNS=$netns "$here/ftp/latency.sh" up 10
start_sshd 2222 "$netns"
rounds rtt20ms "$work/tree_small" 2222 "$netns" trawlex rclone-c8

python3 - "$results" << 'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    part, tool, rnd, seconds, rss = line.split("\t")
    if rnd != "0":
        runs[part, tool].append((float(seconds), int(rss)))
def median(part, tool, i):
    return statistics.median(r[i] for r in runs[part, tool])
print("| part | tool | runs | median time | median peak RSS |")
print("|---|---|---|---|---|")
for (part, tool), rs in runs.items():
    print(f"| {part} | {tool} | {len(rs)} | {median(part, tool, 0):.2f} s | "
          f"{median(part, tool, 1) / 1024:.1f} MB |")
for part in ("loopback", "rtt20ms"):
    ratio = median(part, "trawlex", 0) / median(part, "rclone-c8", 0)
    print(f"{part}: trawlex / rclone = {ratio:.2f}x")
ratio = median("memory", "trawlex", 1) / median("memory", "trawlex-ftp", 1)
print(f"peak RSS, SFTP / FTP walk = {ratio:.2f}x")
PY

#!/usr/bin/env bash
# The download benchmark, against vsftpd servers this script starts and stops again:
#  1. loopback, one file of 1 GiB (random bytes): trawlex-cli --download against curl alone
#     (curl -o, the same file);
#  2. a 20 ms round trip (the namespace of ftp/latency.sh), 2,000 files of 64 KiB in one folder:
#     trawlex-cli --download --transfers 8, and --transfers 16 (--connections 16), against
#     rclone copy --transfers 8 (every file, as trawlex-cli's search for '*' files finds them).
# Rounds interleave the tools; the first round is a warm-up. Every run's files are compared
# with the server's (sizes, and the 1 GiB file byte for byte once). Prints one line per
# measurement and the medians.
#
# usage: bench/download.sh BUILD_DIR [ROUNDS]   (ROUNDS defaults to 3)
# BUILD_DIR holds src/cli/trawlex-cli (a Release build). Runs as root (the network namespace);
# needs vsftpd, curl, rclone and iptables (scripts/install-deps.sh).
set -euo pipefail
export NETNS=${NETNS:-dlbench}
source "$(dirname "$0")/ftp/lib.sh"
bench_init "${1:?usage: $0 BUILD_DIR [ROUNDS]}" "${2:-3}" "download-"
need_tools vsftpd curl rclone iptables-legacy cc
trap bench_cleanup EXIT
trap 'exit 130' INT TERM

big="$work/dl_big"
small="$work/dl_small"
if [ ! -s "$big/big.bin" ]; then
  mkdir -p "$big"
  head -c 1073741824 /dev/urandom > "$big/big.bin"
fi
if [ "$(ls "$small" 2> /dev/null | wc -l)" -ne 2000 ]; then
  mkdir -p "$small"
  python3 -c 'import os, sys
for i in range(2000):
    with open(os.path.join(sys.argv[1], "f%04d.bin" % i), "wb") as f:
        f.write(os.urandom(65536))' "$small"
fi
dst="$work/dl_target"

# Seconds a command takes (its output thrown away); fails when the command fails.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.3f}')"
}
# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
files_of() { find "$dst" -type f ! -name '*.part' | wc -l; }

echo "== loopback: one file of 1 GiB, $rounds rounds after a warm-up"
port=$(free_port)
"$h/serve.sh" start vsftpd "$big" "$port" > /dev/null
declare -a t_trawlex=() t_curl=()
for ((r = 0; r <= rounds; r++)); do
  for tool in trawlex curl; do
    rm -rf "$dst" && mkdir -p "$dst"
    if [ "$tool" = trawlex ]; then
      t=$(seconds "$cli" -s "ftp://127.0.0.1:$port/ 1" -n big.bin -t files -q --download "$dst" --flat)
    else
      t=$(seconds curl -s -o "$dst/big.bin" "ftp://127.0.0.1:$port/big.bin")
    fi
    [ "$(stat -c %s "$dst/big.bin")" -eq 1073741824 ] || { echo "$tool: wrong size" >&2; exit 1; }
    [ "$r" -eq 1 ] && { cmp "$dst/big.bin" "$big/big.bin" || exit 1; }
    echo "round $r $tool ${t}s"
    if [ "$r" -gt 0 ]; then
      if [ "$tool" = trawlex ]; then t_trawlex+=("$t"); else t_curl+=("$t"); fi
    fi
  done
done
"$h/serve.sh" stop vsftpd "$port"
m_trawlex=$(median "${t_trawlex[@]}")
m_curl=$(median "${t_curl[@]}")
echo "median: trawlex-cli ${m_trawlex}s, curl ${m_curl}s; trawlex-cli reaches" \
  "$(python3 -c "print(f'{100 * $m_curl / $m_trawlex:.0f}')")% of curl's rate"

echo "== 20 ms round trip: 2,000 files of 64 KiB, 8 transfers, $rounds rounds after a warm-up"
latency_up
NETNS=$netns "$h/serve.sh" start vsftpd "$small" 2131 > /dev/null
obscured=$(rclone obscure anonymous@)
declare -a s_trawlex=() s_trawlex16=() s_rclone=()
for ((r = 0; r <= rounds; r++)); do
  for tool in trawlex trawlex16 rclone; do
    rm -rf "$dst" && mkdir -p "$dst"
    if [ "$tool" = trawlex ]; then
      t=$(seconds ip netns exec "$netns" "$cli" -s "ftp://127.0.0.1:2131/ 1" -n '*' -t files -q \
        --download "$dst" --flat --transfers 8)
    elif [ "$tool" = trawlex16 ]; then
      t=$(seconds ip netns exec "$netns" "$cli" -s "ftp://127.0.0.1:2131/ 1" -n '*' -t files -q \
        --download "$dst" --flat --transfers 16 --connections 16)
    else
      t=$(seconds ip netns exec "$netns" rclone copy -q --transfers 8 --checkers 8 \
        ":ftp,host=127.0.0.1,port=2131,user=anonymous,pass=$obscured:" "$dst")
    fi
    [ "$(files_of)" -eq 2000 ] || { echo "$tool: $(files_of) files" >&2; exit 1; }
    echo "round $r $tool ${t}s"
    if [ "$r" -gt 0 ]; then
      case $tool in
        trawlex) s_trawlex+=("$t") ;;
        trawlex16) s_trawlex16+=("$t") ;;
        rclone) s_rclone+=("$t") ;;
      esac
    fi
  done
done
latency_down
m_trawlex=$(median "${s_trawlex[@]}")
m_trawlex16=$(median "${s_trawlex16[@]}")
m_rclone=$(median "${s_rclone[@]}")
echo "median: trawlex-cli ${m_trawlex}s ($(python3 -c "print(f'{$m_trawlex / $m_rclone:.2f}')")x" \
  "rclone's time), with 16 transfers ${m_trawlex16}s" \
  "($(python3 -c "print(f'{$m_trawlex16 / $m_rclone:.2f}')")x), rclone ${m_rclone}s"
rm -rf "$dst"
echo "load average at the start: $load_start; now: $(cut -d' ' -f1-3 /proc/loadavg)"

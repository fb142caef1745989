#!/usr/bin/env bash
# "Physical floor" numbers: local find on the tree, and how many directory listings per
# second one curl process gets from a server over ONE reused control connection
# (curl reuses the connection for all URLs of one command line / -K config).
#   ./floor.sh TREE PORT LABEL [RUNS=5]     -> appends to $WORK/results/floor.txt
# Env: METHODS="nocwd singlecwd multicwd" (curl --ftp-method values), NETNS=ns, HOST=addr,
#      CFG_ONLY=1: only write the curl config of the listings and print its path (bench.py curl-floor)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="${FTPBENCH_WORK:-$(cd "$HERE/.." && pwd)/_work/ftp}"
TREE="$(cd "$1" && pwd)" PORT="$2" LABEL="$3" RUNS="${4:-5}" HOST="${HOST:-127.0.0.1}"
NSX=(); [[ -n "${NETNS:-}" ]] && NSX=(ip netns exec "$NETNS")
mkdir -p "$WORK/results" "$WORK/tmp"
cd "$WORK"
CFG="tmp/urls-$PORT.cfg"
python3 - "$TREE" "$HOST" "$PORT" > "$CFG" <<'PY'
import os, sys, urllib.parse
tree, host, port = sys.argv[1:]
dirs = [""] + sorted(os.path.relpath(os.path.join(r, d), tree) for r, ds, _ in os.walk(tree) for d in ds)
for d in dirs:
    print(f'url = "ftp://{host}:{port}/{urllib.parse.quote(d + "/" if d else "")}"')
    print('output = "/dev/null"')
PY
N=$(grep -c '^url' "$CFG")
if [[ "${CFG_ONLY:-0}" == 1 ]]; then echo "$WORK/$CFG"; exit 0; fi
{
echo "## $LABEL  port $PORT  tree $(basename "$TREE")  $N folders  $(date -u +%F)"
if [[ -z "${NETNS:-}" ]]; then
  hyperfine -N -w 2 -r 10 --style none --export-json tmp/hf.json \
    "find $TREE" "find $TREE -printf '%s %T@ %p\n'" > /dev/null 2>&1
  python3 -c 'import json,sys; [print("%-45s median %.1f ms (min %.1f max %.1f), %d runs" % (r["command"][:45], r["median"]*1e3, r["min"]*1e3, r["max"]*1e3, len(r["times"]))) for r in json.load(open(sys.argv[1]))["results"]]' tmp/hf.json
fi
for m in ${METHODS:-nocwd singlecwd multicwd}; do
  ts=()
  for i in $(seq 1 "$RUNS"); do
    t0=$(date +%s.%N)
    "${NSX[@]}" curl -s --max-time 600 --ftp-method "$m" -K "$CFG"
    t1=$(date +%s.%N)
    ts+=("$(echo "$t1 - $t0" | bc)")
  done
  printf '%s\n' "${ts[@]}" | sort -n | awk -v n="$N" -v m="$m" '{a[NR]=$1} END{med=a[int((NR+1)/2)]; printf "curl --ftp-method %-9s %d listings: median %.3f s (min %.3f max %.3f) = %.0f listings/s\n", m, n, med, a[1], a[NR], n/med}'
done
} | tee -a results/floor.txt

#!/usr/bin/env bash
# A short demonstration over a small bundled tree served by two local FTP servers (one
# anonymous, one with a login).
#
# On a display: builds trawlex and opens the window with both servers in its server list and a
# name pattern filled in; press Search Now. Without a display, or with --headless: builds
# trawlex-cli, searches both servers, and writes the result file and both exports into
# demo-output/.
set -euo pipefail
cd "$(dirname "$0")/.."

WINDOW=0
if [ "${1:-}" != "--headless" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    WINDOW=1
fi
scripts/install-deps.sh

TARGETS=(trawlex-cli)
[ "$WINDOW" = 1 ] && TARGETS+=(trawlex)
echo "== Building ${TARGETS[*]}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target "${TARGETS[@]}"
CLI=build/release/src/cli/trawlex-cli

WORK=$(mktemp -d)
source scripts/demo-servers.sh
cleanup() {
    stop_demo_servers
    rm -rf "$WORK"
}
trap cleanup EXIT

TREE=$WORK/tree
make_demo_tree "$TREE"
echo "== Starting two FTP servers on 127.0.0.1"
start_demo_servers "$TREE"
echo "anonymous server on port $PORT1, server with a login on port $PORT2"

if [ "$WINDOW" = 1 ]; then
    # The window reads the servers and the name pattern from a configuration file.
    "$CLI" -q -s "ftp://127.0.0.1:$PORT1/pub 1" -s "ftp://demo:s3cret@127.0.0.1:$PORT2/mirror 1" \
        -n "*.iso;*.txt;*.img" --save-config "$WORK/Demo.opt" >/dev/null || true
    echo "== Opening the window: press Search Now (the servers stop when it closes)"
    build/release/src/gui/trawlex "$WORK/Demo.opt"
    exit 0
fi

OUT=demo-output
rm -rf "$OUT"
mkdir -p "$OUT"
echo
echo "== trawlex-cli -s ftp://127.0.0.1:$PORT1/pub -s 'ftp://demo:...@127.0.0.1:$PORT2/mirror' -n '*.iso;*.txt;*.img' --larger 1"
set +e
"$CLI" -s "ftp://127.0.0.1:$PORT1/pub" -s "ftp://demo:s3cret@127.0.0.1:$PORT2/mirror" \
    -n "*.iso;*.txt;*.img" --larger 1 --sort size --descending \
    --save "$OUT/Result.sr" --export-text "$OUT/Result.txt" --export-html "$OUT/Result.html"
status=$?
set -e
if [ "$status" -ne 0 ]; then
    echo "trawlex-cli ended with status $status" >&2
    exit "$status"
fi
echo
echo "== Narrowing the saved result to ISO images: trawlex-cli --in-result $OUT/Result.sr -n '*.iso' --json"
"$CLI" --in-result "$OUT/Result.sr" -n "*.iso" --json
echo
echo "Written: $OUT/Result.sr, $OUT/Result.txt, $OUT/Result.html"
echo "On a desktop, scripts/demo.sh opens the window instead; trawlex-cli --help lists every option."

#!/usr/bin/env bash
# A short demonstration: builds trawlex-cli, serves a small bundled tree from two local FTP
# servers (one anonymous, one with a login), searches both, and writes the result file and both
# exports into demo-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== Building trawlex-cli"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target trawlex-cli
CLI=build/release/src/cli/trawlex-cli

WORK=$(mktemp -d)
SERVER_PIDS=()
cleanup() {
    for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# The demo tree: a few folders of releases, documents and images, with sizes from bytes to MBs.
make_file() { mkdir -p "$(dirname "$1")"; truncate -s "$2" "$1"; }
TREE=$WORK/tree
make_file "$TREE/pub/linux/debian-12.5-amd64-netinst.iso" 658505728
make_file "$TREE/pub/linux/SHA256SUMS.txt" 1286
make_file "$TREE/pub/linux/old/debian-11.9-amd64-netinst.iso" 407896064
make_file "$TREE/pub/docs/README.txt" 2048
make_file "$TREE/pub/docs/Install Guide.pdf" 845201
make_file "$TREE/pub/docs/notes.txt" 120
make_file "$TREE/mirror/images/boot.img" 1474560
make_file "$TREE/mirror/images/Rescue Disk.ISO" 52428800
make_file "$TREE/mirror/changes.txt" 40960

# Starts the project's test FTP server over the tree and sets PORT to its port. The server
# reads a pipe that this script holds open: it ends when the script does, whatever happens.
start_server() {
    local fifo_in=$WORK/in.$RANDOM fifo_out=$WORK/out.$RANDOM fd
    mkfifo "$fifo_in" "$fifo_out"
    exec {fd}<>"$fifo_in"
    /usr/bin/python3 tests/support/ftp_test_server.py --root "$TREE" "$@" <&$fd >"$fifo_out" 2>/dev/null &
    SERVER_PIDS+=($!)
    read -r -t 30 PORT <"$fifo_out"
}
echo "== Starting two FTP servers on 127.0.0.1"
start_server
PORT1=$PORT
start_server --listing unix --user demo --password 's3cret'
PORT2=$PORT
echo "anonymous server on port $PORT1, server with a login on port $PORT2"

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
echo "The desktop window (trawlex) is not part of this build yet; trawlex-cli --help lists every option."

#!/usr/bin/env bash
# Takes the README's screenshots of the window under Xvfb, at 1024x768 and 1920x1080, against
# the demo's FTP servers: the Main page, the Log page while a search runs, the result list after
# a search, that result narrowed, sorted and partly selected, and the selected files downloading
# in the transfers panel. Writes docs/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== Building trawlex-cli and trawlex-screenshots"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target trawlex-cli trawlex-screenshots
CLI=build/release/src/cli/trawlex-cli
DRIVER=build/release/tools/screenshots/trawlex-screenshots

WORK=$(mktemp -d)
source scripts/demo-servers.sh
cleanup() {
    stop_demo_servers
    rm -rf "$WORK"
}
trap cleanup EXIT

make_demo_tree "$WORK/tree"
start_demo_servers "$WORK/tree"
# A third server whose listing of /pub/linux never ends, so that a search is caught running.
start_server "$WORK/tree" --stall /pub/linux
STALLING_PORT=$PORT

"$CLI" -q -s "ftp://127.0.0.1:$PORT1/pub 1" -s "ftp://demo:s3cret@127.0.0.1:$PORT2/mirror 1" \
    -n "*.iso;*.txt;*.img" --save-config "$WORK/Demo.opt" >/dev/null || true

mkdir -p docs/screenshots
for size in 1024x768 1920x1080; do
    echo "== $size"
    # Settings and the cache of the window's own: the user's trawlex.ini stays as it is.
    XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
        xvfb-run -a -s "-screen 0 ${size}x24" "$DRIVER" docs/screenshots "$size" "$WORK/Demo.opt" \
        "$STALLING_PORT"
done

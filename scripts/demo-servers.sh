# Sourced by demo.sh and screenshots.sh: the demo tree and the test FTP servers that serve it.
# Expects WORK (a scratch folder the caller removes) and adds every server's process id to
# SERVER_PIDS; the caller ends them with stop_demo_servers.

SERVER_PIDS=()

# The demo tree: a few folders of releases, documents and images, with sizes from bytes to MBs
# and names in several scripts.
make_demo_tree() {
    local tree=$1
    make_file() { mkdir -p "$(dirname "$1")"; truncate -s "$2" "$1"; }
    make_file "$tree/pub/linux/debian-12.5-amd64-netinst.iso" 658505728
    make_file "$tree/pub/linux/SHA256SUMS.txt" 1286
    make_file "$tree/pub/linux/old/debian-11.9-amd64-netinst.iso" 407896064
    make_file "$tree/pub/docs/README.txt" 2048
    make_file "$tree/pub/docs/Install Guide.pdf" 845201
    make_file "$tree/pub/docs/notes.txt" 120
    make_file "$tree/mirror/images/boot.img" 1474560
    make_file "$tree/mirror/images/Rescue Disk.ISO" 52428800
    make_file "$tree/mirror/changes.txt" 40960
    # Names in Japanese, Chinese and Korean, as servers have them.
    make_file "$tree/pub/docs/リリースノート.txt" 3072
    make_file "$tree/mirror/文档/用户指南.txt" 10240
    make_file "$tree/mirror/한국어 안내.txt" 2048
}

# Starts the project's test FTP server over a tree (further arguments are the server's options)
# and sets PORT to its port. The server reads a pipe that this shell holds open: it ends when
# the shell does, whatever happens.
start_server() {
    local tree=$1
    shift
    local fifo_in=$WORK/in.$RANDOM fifo_out=$WORK/out.$RANDOM fd out
    mkfifo "$fifo_in" "$fifo_out"
    exec {fd}<>"$fifo_in"
    # Its output stays open too: the server reports on it later ("stalled").
    exec {out}<>"$fifo_out"
    /usr/bin/python3 tests/support/ftp_test_server.py --root "$tree" "$@" <&$fd >&$out 2>/dev/null &
    SERVER_PIDS+=($!)
    read -r -t 30 PORT <&$out
}

stop_demo_servers() {
    for pid in "${SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}

# The demo's two servers: PORT1 anonymous, PORT2 with the login demo / s3cret.
start_demo_servers() {
    local tree=$1
    start_server "$tree"
    PORT1=$PORT
    start_server "$tree" --listing unix --user demo --password 's3cret'
    PORT2=$PORT
}

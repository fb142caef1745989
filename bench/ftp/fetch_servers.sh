#!/usr/bin/env bash
# ProFTPD and Pure-FTPd from Debian for the benchmark, unpacked (not installed) under
# $WORK/servers: as packages both conflict with vsftpd, which the tests need. Their libraries
# are installed as usual. serve.sh takes the servers from PATH first, then from there.
#
#   ./fetch_servers.sh        (as root; WORK is bench/_work/ftp unless FTPBENCH_WORK says otherwise)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="${FTPBENCH_WORK:-$(cd "$HERE/.." && pwd)/_work/ftp}"
DEST="$WORK/servers"
debs="$WORK/debs"
mkdir -p "$DEST" "$debs"
apt-get install -y --no-install-recommends libhiredis0.14 libmemcached11 libmemcachedutil2 \
  libpcre2-posix3 libsodium23 > /dev/null
(cd "$debs" && apt-get download proftpd-core pure-ftpd > /dev/null 2>&1)
for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$DEST"; done
"$DEST/usr/sbin/proftpd" --version
"$DEST/usr/sbin/pure-ftpd" --help 2>&1 | head -1

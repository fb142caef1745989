#!/usr/bin/env bash
# Builds the Debian package from a finished build with cpack and checks it without installing
# it: its control fields, every file where the system looks for it (unpacked with dpkg -x into a
# scratch root), the unpacked programs and metadata reporting this version, the file types and
# the launcher accepted by their tools, apt able to satisfy its dependencies, and lintian with
# no error where lintian is installed.
# Arguments: the build folder, a scratch folder (emptied), the version the package must carry.
set -euo pipefail
build=$1 work=$2 version=$3

rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$(echo "$work"/trawlex_"$version"_*.deb)
[ -f "$deb" ] || { echo "no trawlex_${version}_*.deb in $work"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The control fields: this version, and dependencies found from the libraries the programs link.
[ "$(dpkg-deb --field "$deb" Package)" = trawlex ] || fail "Package is not trawlex"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends=$(dpkg-deb --field "$deb" Depends)
for package in libc6 libstdc++6 libqt6widgets6 libqt6dbus6 libqt6svg6; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
[ -n "$(dpkg-deb --field "$deb" Description | sed -n 2p)" ] || fail "no long description"

root=$work/root
dpkg -x "$deb" "$root"
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for file in \
    bin/trawlex bin/trawlex-cli \
    share/applications/trawlex.desktop \
    share/icons/hicolor/scalable/apps/trawlex.svg share/icons/hicolor/48x48/apps/trawlex.png \
    share/trawlex/tips.txt share/trawlex/help/index.html \
    share/man/man1/trawlex.1.gz share/man/man1/trawlex-cli.1.gz \
    share/bash-completion/completions/trawlex-cli \
    share/metainfo/trawlex.metainfo.xml \
    share/mime/packages/trawlex.xml \
    share/icons/hicolor/scalable/mimetypes/application-x-trawlex-{result,configuration,server-list,folder-list}.svg \
    share/doc/trawlex/copyright share/doc/trawlex/changelog.gz; do
    [ -f "$root/usr/$file" ] || fail "not in the package: /usr/$file"
done
for page in "$root"/usr/share/man/man1/*.gz; do
    gzip -t "$page" || fail "$page is not a gzip file"
done

# One version everywhere: the programs, the AppStream release, the changelog.
[ "$("$root/usr/bin/trawlex-cli" --version)" = "trawlex-cli $version" ] || fail "trawlex-cli --version"
[ "$("$root/usr/bin/trawlex" --version)" = "trawlex $version" ] || fail "trawlex --version"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/trawlex.metainfo.xml" ||
    fail "the AppStream release is not $version"
zcat "$root/usr/share/doc/trawlex/changelog.gz" | head -n 1 | grep -q "^trawlex ($version)" ||
    fail "the changelog's entry is not $version"

# The launcher opens the result and configuration types the package defines.
desktop-file-validate "$root/usr/share/applications/trawlex.desktop" || fail "desktop-file-validate"
for type in result configuration; do
    grep -q "^MimeType=.*application/x-trawlex-$type;" "$root/usr/share/applications/trawlex.desktop" ||
        fail "the launcher does not open application/x-trawlex-$type"
done
# Its warnings (an unknown element, a bad pattern) go to its output, which stays empty.
if ! XDG_DATA_DIRS=$root/usr/share update-mime-database "$root/usr/share/mime" >"$work/mime.log" 2>&1 || [ -s "$work/mime.log" ]; then
    cat "$work/mime.log"
    fail "update-mime-database rejects the file types"
fi
appstreamcli validate --no-net "$root/usr/share/metainfo/trawlex.metainfo.xml" || fail "appstreamcli validate"

# apt can install it here: every dependency is known and satisfiable (a simulation only).
if ! apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
    cat "$work/apt.log"
    fail "apt-get cannot install the package"
fi

if command -v lintian >/dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
else
    echo "lintian is not installed: its check is skipped"
fi

if ((failures > 0)); then
    echo "$failures check(s) failed for $deb"
    exit 1
fi
echo "$deb: every check passed"

#!/usr/bin/env bash
# Builds the Debian package trawlex_VERSION_ARCH.deb from the Release build (build/release, the
# one scripts/test.sh makes) and prints where it is. Install it with
#   sudo apt-get install ./build/package/trawlex_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
rm -rf build/package
cpack --config build/release/CPackConfig.cmake -G DEB -B build/package >/dev/null
rm -rf build/package/_CPack_Packages
ls build/package/trawlex_*.deb

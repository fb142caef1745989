#!/usr/bin/env bash
# Renders the application icon into the PNG sizes that are installed into the hicolor icon theme
# beside the scalable SVG. Run after changing src/gui/res/icons/trawlex.svg (needs rsvg-convert
# from librsvg2-bin, which scripts/install-deps.sh installs).
set -euo pipefail
cd "$(dirname "$0")/../src/gui/res/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" trawlex.svg -o "png/trawlex-$size.png"
done

#!/usr/bin/env bash
# Renders the program's icon, packaging/icons/example.yejian.Uploader.svg, to the PNG sizes of
# the hicolor icon theme under packaging/icons/hicolor/. The PNGs are committed, so building
# the package needs no SVG renderer; run this after changing the SVG (needs rsvg-convert, from
# the Debian package librsvg2-bin).
set -euo pipefail
icons=$(cd "$(dirname "$0")/../packaging/icons" && pwd)
svg=$icons/example.yejian.Uploader.svg
command -v rsvg-convert >/dev/null || { echo "render-icons.sh: rsvg-convert is missing; install it: apt-get install librsvg2-bin" >&2; exit 1; }

for size in 16 22 24 32 48 64 128 256; do
  dir=$icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" "$svg" --output "$dir/example.yejian.Uploader.png"
done
echo "render-icons.sh: rendered $(basename "$svg") into $icons/hicolor"

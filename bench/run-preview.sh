#!/usr/bin/env bash
# The preview beside the list on a folder of 200 photos of 24 megapixels
# (6000 x 4000 JPEG), against QImageReader decoding the same file to the
# preview's size, pair by pair in one run (PAIRS pairs, at least 5). Prints the
# min and median ratio, the longest main-thread block and what a held Down key
# reads.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_preview"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/photos-24mp"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_preview"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  # Four different pictures with detail (noise over a gradient), copied to 200 files.
  for i in 0 1 2 3; do
    convert -size 6000x4000 "gradient:hsb(${i}0,80%,90%)-hsb(2${i}0,60%,30%)" \
      -attenuate 0.4 +noise Gaussian -quality 90 "$dir/seed$i.jpg"
  done
  for n in $(seq -w 1 200); do cp "$dir/seed$(( 10#$n % 4 )).jpg" "$dir/IMG_$n.jpg"; done
  rm "$dir"/seed*.jpg
  touch "$dir/.complete"
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin" "$dir" "${PAIRS:-25}"

#!/usr/bin/env bash
# A 50,000-member tar.gz opened as a folder in a file pane beside bsdtar -tf,
# alternating pair by pair; prints the ratio and the longest main-thread block.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_pane_archive"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/pane-archive-50k"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_pane_archive"; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar missing (libarchive-tools)"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  "$bin" make "$dir/photos.tar.gz" 50000
  touch "$dir/.complete"
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin" run "$dir/photos.tar.gz" "${PAIRS:-7}"

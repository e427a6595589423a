#!/usr/bin/env bash
# The viewer stepping through 50 photos of 24 megapixels beside the bare
# QImageReader decode of the same files scaled to the window, alternating file by
# file in one run. The photos are made once under $BENCH_DIR.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_viewer"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/viewer-24mp"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_viewer"; exit 1; }
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin" "$dir"

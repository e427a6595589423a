#!/usr/bin/env bash
# The file pane on a folder of 100,000 files against ls -l on the same folder
# (ls sorts by name by default), pair by pair with the order swapped at each
# pair (RUNS pairs, at least 5). Prints the min and median ratio and the longest
# time the pane's main thread was kept from its event loop.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/common.sh"
bin="$top/build/bench/bench_pane"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/pane-100k"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_pane"; exit 1; }
make_pane_folder "$dir"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin" "$dir" "${RUNS:-7}"

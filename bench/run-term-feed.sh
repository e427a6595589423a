#!/usr/bin/env bash
# Terminal throughput: TermScreen.feed against libvterm writing into its own
# screen, pair by pair (N pairs, default and minimum 5):
# - a 64 MiB mixed stream on 40 x 120: the speed ratio (target >= 10x);
# - switches to the alternate screen, full resets (ESC c), erasing the display
#   (CSI 2J) and huge scroll counts beside plain text, on 66 x 220 and
#   200 x 500: the cost per KiB of each, ours also as a multiple of our plain
#   text.
# After each run the two emulators' final screens are compared row by row.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_term_feed"
[ -x "$bin" ] || { echo "build first: scripts/build.sh (needs libvterm-dev)"; exit 1; }
exec "$bin" "${1:-5}"

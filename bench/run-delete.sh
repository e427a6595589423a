#!/usr/bin/env bash
# Permanent delete (Shift+Delete's descriptor walk) of a 20,000-file tree beside
# rm -rf on an identical copy, alternating pair by pair. Prints the ratio.
# Before either side runs, both sides' copies are removed and that side's own
# copy made afresh, so each run meets the same disk whichever ran before.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_item_ops"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/delete-20k"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_item_ops"; exit 1; }
rm -rf "$dir" && mkdir -p "$dir"
"$bin" tree "$dir/model" 20000
# Each run deletes a fresh copy, so no round is run only to warm up.
python3 "$top/bench/pairtime.py" --pairs "${PAIRS:-7}" --target 1.2 --no-warm-up --self-timed tarvelo \
  --setup "tarvelo=rm -rf '$dir/a' '$dir/b' && cp -a '$dir/model' '$dir/a' && sync" \
  --setup "rm -rf=rm -rf '$dir/a' '$dir/b' && cp -a '$dir/model' '$dir/b' && sync" \
  "permanent delete of 20,000 files" "tarvelo='$bin' remove '$dir/a'" "rm -rf=rm -rf '$dir/b'"
rm -rf "$dir"

#!/usr/bin/env bash
# Batch rename of 10,000 files ("new-" before each name): Tarvelo's engine
# (items read, preview, apply) against a shell loop of "mv -n" on the
# same fresh tree, alternating pair by pair. Then the rename window's preview of
# 10,000 items, measured on the main thread.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_rename"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_rename"; exit 1; }
count=${COUNT:-10000}
pairs=${PAIRS:-5}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/tarvelo-rename-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A fresh tree before every run, outside the timing.
fresh="rm -rf '$work/tree' && mkdir '$work/tree' && (cd '$work/tree' && seq -f 'photo %05g.jpg' 1 $count | xargs -d '\\n' touch) && sync"
renamed() { [ "$(ls "$work/tree" | grep -c '^new-photo')" = "$count" ]; }
ours="'$bin' apply '$work/tree'"
loop="cd '$work/tree' && for f in *; do mv -n -- \"\$f\" \"new-\$f\"; done"
# Both rename every file before their times mean anything.
sh -c "$fresh" && sh -c "$ours" >/dev/null && renamed || { echo "tarvelo renamed too few"; exit 1; }
sh -c "$fresh" && sh -c "$loop" && renamed || { echo "mv renamed too few"; exit 1; }
# Each run renames a fresh tree, so no round is run only to warm up.
python3 "$top/bench/pairtime.py" --pairs "$pairs" --target 1.0 --no-warm-up \
  --setup "tarvelo=$fresh" --setup "mv -n loop=$fresh" \
  "batch rename of $count files" "tarvelo=$ours" "mv -n loop=$loop"
"$bin" window "$count"

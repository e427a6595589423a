#!/usr/bin/env bash
# Batch rename of 10,000 files ("new-" before each name): Tarvelo's engine
# (items read, preview, two-phase apply) against a shell loop of "mv -n" on the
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

fresh() {
  rm -rf "$work/tree"
  mkdir "$work/tree"
  (cd "$work/tree" && seq -f "photo %05g.jpg" 1 "$count" | xargs -d '\n' touch)
  sync
}
now() { date +%s.%N; }

ratios=()
for ((i = 1; i <= pairs; i++)); do
  fresh
  t0=$(now); "$bin" apply "$work/tree" >/dev/null; t1=$(now)
  [ "$(ls "$work/tree" | grep -c '^new-photo')" = "$count" ] || { echo "tarvelo renamed too few"; exit 1; }
  fresh
  t2=$(now); (cd "$work/tree" && for f in *; do mv -n -- "$f" "new-$f"; done); t3=$(now)
  [ "$(ls "$work/tree" | grep -c '^new-photo')" = "$count" ] || { echo "mv renamed too few"; exit 1; }
  ratios+=("$(python3 -c "print(($t1-$t0)/($t3-$t2), $t1-$t0, $t3-$t2)")")
done
COUNT=$count python3 - "${ratios[@]}" <<'PY'
import sys, statistics
rows = [tuple(map(float, r.split())) for r in sys.argv[1:]]
for r, t, m in rows:
    print(f"  pair: tarvelo {t:.3f} s, mv -n loop {m:.3f} s, ratio {r:.3f}")
ratios = [r for r, _, _ in rows]
import os
print(f"batch rename of {os.environ.get('COUNT', '10000')} files: ratio min {min(ratios):.3f}, median {statistics.median(ratios):.3f} (target <= 1.0)")
PY
"$bin" window "$count"

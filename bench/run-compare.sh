#!/usr/bin/env bash
# Folder comparison by content: FolderCompare::run of two trees of 20,000 files
# (equal sizes and dates, a few contents changed, some files on one side only)
# beside diff -rq (target <= 1.2). Warm cache, alternating pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_compare"
base="${BENCH_DIR:-/tmp/tarvelo-bench}/compare-20k"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_compare"; exit 1; }
if [ ! -f "$base/.complete" ]; then
  rm -rf "$base"
  python3 - "$base" <<'PY'
import os, random, sys
base = sys.argv[1]
random.seed(3)
for i in range(20000):
    rel = os.path.join(f"p{i // 500:02d}", f"q{(i // 50) % 10}", f"f{i:05d}.dat")
    data = random.randbytes(random.randint(100, 60000))
    for side in ("L", "R"):
        if (side == "L" and i % 997 == 5) or (side == "R" and i % 991 == 7):
            continue  # on one side only
        body = data
        if side == "R" and i % 503 == 1:
            body = data[:-1] + bytes([data[-1] ^ 0x55])  # same size, other content
        path = os.path.join(base, side, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(body)
        os.utime(path, (1700000000, 1700000000))
open(os.path.join(base, ".complete"), "w").close()
PY
fi
# The same differing files before the times mean anything.
ours=$("$bin" "$base/L" "$base/R" | wc -l)
theirs=$(diff -rq "$base/L" "$base/R" | wc -l || true)
[ "$ours" = "$theirs" ] || { echo "compare finds $ours differences, diff -rq $theirs"; exit 1; }
# diff exits 1 when the trees differ, as they do here.
python3 "$top/bench/pairtime.py" --pairs "${PAIRS:-5}" --target 1.2 --ok-exit 0,1 "compare by content, 2 x 20,000 files" \
  "tarvelo=$bin $base/L $base/R" "diff=diff -rq $base/L $base/R"

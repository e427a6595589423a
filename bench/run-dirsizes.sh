#!/usr/bin/env bash
# Folder sizes: DirSizes::compute of a tree of 200,000 files against
# du -s --apparent-size -B1 (which also reads each entry's status), warm cache,
# each printing one line. The two commands alternate pair by pair; the minimum
# and median ratios are printed (target <= 1.0).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_dirsizes"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/sizes-200k"
pairs="${PAIRS:-10}"
[ -x "$bin" ] || { echo "build first: scripts/build.sh"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir"
  python3 - "$dir" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(20):
    for b in range(10):
        d = os.path.join(root, f"a{a:02d}", f"b{b:02d}")
        os.makedirs(d)
        for f in range(1000):
            fd = os.open(os.path.join(d, f"f{f:04d}.dat"), os.O_WRONLY | os.O_CREAT, 0o644)
            os.write(fd, b"x" * (f % 97))
            os.close(fd)
open(os.path.join(root, ".complete"), "w").close()
PY
fi
"$bin" "$dir" | sed 's/^/tarvelo: /'
python3 "$top/bench/pairtime.py" --pairs "$pairs" --target 1.0 "DirSizes.compute 200k" \
  "tarvelo='$bin' '$dir'" "du=du -s --apparent-size -B1 '$dir'"

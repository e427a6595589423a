#!/usr/bin/env bash
# Folder listing: FileItem::list of a folder of 100,000 files against
# find DIR -maxdepth 1 -printf '%y %s %T@\n' (which also reads each entry's
# status), warm cache, both printing one line per entry to /dev/null. The two
# commands alternate pair by pair; the minimum and median ratios are printed
# (target <= 1.0), then the memory per item. The names are longer than the
# string's inline buffer (15 bytes), so their own heap blocks are counted.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_list"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/list-100k-long"
pairs="${PAIRS:-10}"
[ -x "$bin" ] || { echo "build first: scripts/build.sh"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  mkdir -p "$dir"
  (cd "$dir" && seq -f 'holiday-photo-number-%06g.jpeg' 1 100000 | xargs touch && touch .complete)
fi
python3 "$top/bench/pairtime.py" --pairs "$pairs" --target 1.0 "FileItem.list 100k" \
  "tarvelo='$bin' '$dir'" "find=find '$dir' -maxdepth 1 -printf '%y %s %T@\n'"
"$bin" --memory "$dir" | sed 's/^/memory: /;s/$/ (target < 250)/'

#!/usr/bin/env bash
# Folder listing: FileItem::list of a folder of 100,000 files against
# find DIR -maxdepth 1 -printf '%y %s %T@\n' (which also reads each entry's status),
# warm cache, run side by side by hyperfine. Prints the ratio and the memory per item.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_list"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/list-100k"
[ -x "$bin" ] || { echo "build first: scripts/build.sh"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  mkdir -p "$dir"
  (cd "$dir" && seq -f 'file-%06g.txt' 1 100000 | xargs touch && touch .complete)
fi
json=$(mktemp)
hyperfine -N --warmup 3 --runs 20 --export-json "$json" \
  -n tarvelo "$bin $dir" \
  -n find "find $dir -maxdepth 1 -printf '%y %s %T@\n'" >/dev/null
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, f = r["tarvelo"]["median"], r["find"]["median"]
print(f"FileItem.list 100k: tarvelo {t*1000:.1f} ms, find {f*1000:.1f} ms, ratio {t/f:.2f} (target <= 1.3)")
PY
rm -f "$json"
"$bin" --memory "$dir" | sed 's/^/memory: /;s/$/ (target < 250)/'

#!/usr/bin/env bash
# Archive listing: Archives::entries of a 50,000-member tar.gz and zip against
# bsdtar -tvf, each in a fresh process (nothing cached), run side by side by
# hyperfine. Prints the ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_archives"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/archives-50k"
[ -x "$bin" ] || { echo "build first: scripts/build.sh"; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar missing (libarchive-tools)"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  "$bin" make "$dir" 50000
  touch "$dir/.complete"
fi
for file in members.tar.gz members.zip; do
  "$bin" list "$dir/$file" | sed "s/^/tarvelo $file: /"
  json=$(mktemp)
  hyperfine -N --warmup 2 --runs 10 --export-json "$json" \
    -n tarvelo "$bin list $dir/$file" \
    -n bsdtar "bsdtar -tvf $dir/$file" >/dev/null
  python3 - "$json" "$file" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, b = r["tarvelo"]["median"], r["bsdtar"]["median"]
print(f"Archives.entries {sys.argv[2]} 50k: tarvelo {t*1000:.1f} ms, bsdtar -tvf {b*1000:.1f} ms, ratio {t/b:.2f} (target <= 1.1)")
PY
  rm -f "$json"
done

#!/usr/bin/env bash
# Checksum.compute (MD5 and SHA-256 in one pass) on a 1 GiB file against
# md5sum followed by sha256sum on the same file, warm cache, run side by side
# by hyperfine. Prints the ratio.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_checksum"
file="${BENCH_DIR:-/tmp/tarvelo-bench}/checksum-1g.bin"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_checksum"; exit 1; }
mkdir -p "$(dirname "$file")"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != 1073741824 ]; then
  head -c 1073741824 /dev/urandom > "$file"
fi
# Both tools must agree before their times mean anything.
ours=$("$bin" "$file")
[ "$ours" = "$(md5sum < "$file" | cut -d' ' -f1)  $(sha256sum < "$file" | cut -d' ' -f1)" ] || { echo "sums differ"; exit 1; }
json=$(mktemp)
hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$json" \
  -n tarvelo "$bin $file" \
  -n coreutils "sh -c 'md5sum $file; sha256sum $file'" >/dev/null
python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
t, c = r["tarvelo"]["median"], r["coreutils"]["median"]
print(f"Checksum.compute 1 GiB: tarvelo {t:.2f} s, md5sum + sha256sum {c:.2f} s, ratio {t/c:.2f} (target <= 0.35)")
PY
rm -f "$json"

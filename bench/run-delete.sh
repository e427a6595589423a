#!/usr/bin/env bash
# Permanent delete (Shift+Delete's descriptor walk) of a 20,000-file tree beside
# rm -rf on an identical copy, alternating pair by pair. Prints the ratio.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_item_ops"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/delete-20k"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_item_ops"; exit 1; }
rm -rf "$dir" && mkdir -p "$dir"
"$bin" tree "$dir/model" 20000
python3 "$top/bench/pairs.py" "permanent delete of 20,000 files vs rm -rf" "${PAIRS:-7}" 1.2 \
  "rm -rf '$dir/a' && cp -a '$dir/model' '$dir/a' && sync" "'$bin' remove '$dir/a'" \
  "rm -rf '$dir/b' && cp -a '$dir/model' '$dir/b' && sync" "rm -rf '$dir/b'"
rm -rf "$dir"

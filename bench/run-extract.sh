#!/usr/bin/env bash
# "Extract Here" of a 50,000-member tar.gz and zip (list, new folder, extract)
# beside bsdtar -xf into an empty folder, alternating pair by pair. Prints the ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_item_ops"
make="$top/build/bench/bench_archives"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/extract-50k"
[ -x "$bin" ] && [ -x "$make" ] || { echo "build first: ninja -C build bench_item_ops bench_archives"; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar missing (libarchive-tools)"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  "$make" make "$dir" 50000
  touch "$dir/.complete"
fi
for file in members.tar.gz members.zip; do
  python3 "$top/bench/pairs.py" "extraction of $file (50,000 members) vs bsdtar -xf" "${PAIRS:-5}" 1.1 \
    "rm -rf '$dir/a' && mkdir '$dir/a' && sync" "'$bin' extract '$dir/$file' '$dir/a'" \
    "rm -rf '$dir/b' && mkdir '$dir/b' && sync" "bsdtar -xf '$dir/$file' -C '$dir/b'"
done
rm -rf "$dir/a" "$dir/b"

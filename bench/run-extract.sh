#!/usr/bin/env bash
# "Extract Here" of a 50,000-member tar.gz and zip beside bsdtar -xf into an
# empty folder, alternating pair by pair. Tarvelo's side takes the pane's steps:
# the folder shown opened once, the new folder made inside it and filled
# through its descriptor, progress names handed to the status line's pacing. The members
# hold varied text of 1 to 5 KB each, as real archives do. Before every
# run, whichever side runs, both sides' outputs are removed, so neither side's
# page cache or folder size weighs on the other. Prints the ratios (target <= 1.0).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_item_ops"
make="$top/build/bench/bench_archives"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/extract-50k-text"
[ -x "$bin" ] && [ -x "$make" ] || { echo "build first: ninja -C build bench_item_ops bench_archives"; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar missing (libarchive-tools)"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  "$make" make "$dir" 50000
  touch "$dir/.complete"
fi
for file in members.tar.gz members.zip; do
  # Each run extracts into an empty folder, so no round is run only to warm up.
  python3 "$top/bench/pairtime.py" --pairs "${PAIRS:-5}" --target 1.0 --no-warm-up --self-timed tarvelo \
    --setup "tarvelo=rm -rf '$dir/a' '$dir/b' && mkdir '$dir/a' && sync" \
    --setup "bsdtar -xf=rm -rf '$dir/a' '$dir/b' && mkdir '$dir/b' && sync" \
    "extraction of $file (50,000 members)" \
    "tarvelo='$bin' extract '$dir/$file' '$dir/a'" "bsdtar -xf=bsdtar -xf '$dir/$file' -C '$dir/b'"
done
rm -rf "$dir/a" "$dir/b"

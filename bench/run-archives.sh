#!/usr/bin/env bash
# Archive listing: Archives::entries of a 50,000-member tar.gz and zip against
# bsdtar -tvf, both writing one line per member to /dev/null. The members hold
# varied text of 1 to 5 KB each, so the tar.gz costs the inflating a real one does. Tarvelo's side
# runs in a fresh process (nothing cached) and times its own work, the loading
# of the Qt libraries left out: a pane lists archives in a running program.
# The two commands alternate pair by pair; the minimum and median ratios are
# printed (target <= 0.8).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_archives"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/archives-50k-text"
pairs="${PAIRS:-10}"
[ -x "$bin" ] || { echo "build first: scripts/build.sh"; exit 1; }
command -v bsdtar >/dev/null || { echo "bsdtar missing (libarchive-tools)"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir" && mkdir -p "$dir"
  "$bin" make "$dir" 50000
  touch "$dir/.complete"
fi
for file in members.tar.gz members.zip; do
  "$bin" count "$dir/$file" | sed "s/^/tarvelo $file: /"
  python3 "$top/bench/pairtime.py" --pairs "$pairs" --target 0.8 --self-timed tarvelo \
    "Archives.entries $file 50k" \
    "tarvelo='$bin' list '$dir/$file' /dev/null" "bsdtar -tvf=bsdtar -tvf '$dir/$file'"
done

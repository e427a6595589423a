#!/usr/bin/env bash
# Terminal throughput: TermScreen.feed against libvterm writing into its own
# screen, pair by pair (N pairs, default and minimum 5):
# - a 64 MiB mixed stream on 40 x 120: the speed ratio (target >= 10x);
# - real programs' output, recorded here with colours forced on: `ls -laR`,
#   `grep -rn`, `diff -ru` over two versions of a source tree, each with the
#   CR LF line ends a terminal delivers, each repeated to 16 MiB, on 40 x 120:
#   the speed ratio (target >= 10x);
# - switches to the alternate screen, full resets (ESC c), erasing the display
#   (CSI 2J) and huge scroll counts beside plain text, on 66 x 220 and
#   200 x 500: the cost per KiB of each, ours also as a multiple of our plain
#   text.
# After each run the two emulators' final screens are compared row by row.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_term_feed"
[ -x "$bin" ] || { echo "build first: scripts/build.sh (needs libvterm-dev)"; exit 1; }
scratch=$(mktemp -d /tmp/tarvelo-term-feed.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Line ends as the terminal's line discipline hands them over (LF becomes CR LF).
crlf() { sed 's/$/\r/'; }
cap=$((8 << 20))
(cd /usr/share && ls -laR --color=always . 2>/dev/null || true) | head -c "$cap" | crlf >"$scratch/ls-laR"
(grep -rn --color=always -e 'include' -e 'return' /usr/include 2>/dev/null || true) | head -c "$cap" | crlf >"$scratch/grep-rn"
# Two versions of the project's own sources: every tenth line changed.
for side in a b; do mkdir -p "$scratch/src-$side" && cp -r "$top/core" "$top/pane" "$top/terminal" "$scratch/src-$side/"; done
find "$scratch/src-b" -type f -exec sed -i '0~10s/\(.*\)/\1 \/\/ changed/;0~37d' {} +
(cd "$scratch" && diff -ru --color=always src-a src-b || true) | head -c "$cap" | crlf >"$scratch/diff-ru"
rm -rf "$scratch/src-a" "$scratch/src-b"
"$bin" "${1:-5}" "$scratch/ls-laR" "$scratch/grep-rn" "$scratch/diff-ru"

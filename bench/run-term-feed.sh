#!/usr/bin/env bash
# Terminal throughput: TermScreen.feed against libvterm writing into its own
# screen, both fed the same 64 MiB mixed stream, then the same huge scroll
# counts, pair by pair (N pairs, default and minimum 5). Prints the median
# throughputs and the minimum and median ratio (target >= 1.5 for the stream).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_term_feed"
[ -x "$bin" ] || { echo "build first: scripts/build.sh (needs libvterm-dev)"; exit 1; }
exec "$bin" "${1:-5}"

#!/usr/bin/env bash
# Terminal throughput: TermScreen.feed against libvterm writing into its own
# screen, both fed the same 64 MiB mixed stream in one run (best of N runs,
# default 3). Prints each throughput and the ratio (target >= 1.5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_term_feed"
[ -x "$bin" ] || { echo "build first: scripts/build.sh (needs libvterm-dev)"; exit 1; }
exec "$bin" "${1:-3}"

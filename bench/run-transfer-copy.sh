#!/usr/bin/env bash
# Copies: a transfer job against `cp -a` of the same sources to the same file
# system, alternating, three rounds each, medians and ratios printed:
# 20,000 small files (target <= 1.3) and one 2 GiB file (target <= 1.1).
# BENCH_DIR chooses the file system (default /tmp); it needs about 7 GiB free.
# Extra arguments go to the program (--files N, --big-mib N, --rounds N).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_transfer_copy"
[ -x "$bin" ] || { echo "build first: scripts/build.sh"; exit 1; }
mkdir -p "${BENCH_DIR:-/tmp}"
exec "$bin" --dir "${BENCH_DIR:-/tmp}" "$@"

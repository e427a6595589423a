#!/usr/bin/env bash
# Transfer jobs against the reference tools, pair by pair (order swapped at each
# pair), at least 5 pairs, min and median of the pairs' ratios printed:
#   move of 2,000 and of 20,000 small files from BENCH_DIR to /dev/shm against
#   `mv`, each side followed by `sync` (target <= 1.3); copy of 20,000 small
#   files (<= 1.15), the same to /dev/shm, another file system where
#   copy_file_range refuses (<= 1.15), of an irregular tree of about 350 MiB
#   (files of a few bytes to a few MiB, nested folders; <= 1.15), of a
#   1 GiB file holding 1 MiB of data (<= 1.5, and the same allocated blocks
#   within 5 %), of 5,000 files with two names each (<= 1.15, names kept as one
#   file), of 5,000 such files of 2 KiB to 4 MiB (<= 1.15) and of one 2 GiB
#   file (<= 1.1) against `cp -a` on the same file system.
# BENCH_DIR chooses the file system (default /tmp); it needs about 8 GiB free.
# Extra arguments go to the program (--files N, --tree-mib N, --big-mib N, --pairs N,
# --move-to DIR, --move-files N,M, --sparse-mib N, --linked-files N,
# --kept-linked-files N; 0 skips a case).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_transfer_copy"
[ -x "$bin" ] || { echo "build first: scripts/build.sh"; exit 1; }
mkdir -p "${BENCH_DIR:-/tmp}"
exec "$bin" --dir "${BENCH_DIR:-/tmp}" "$@"

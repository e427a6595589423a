#!/usr/bin/env bash
# Checksum.compute (MD5 and SHA-256 in one pass) on a 1 GiB file against
# md5sum followed by sha256sum on the same file (target <= 0.35), and against
# md5sum alone (target <= 1.05: the second sum costs next to nothing), warm
# cache, round by round (at least 5, the order turned at each). Prints the min
# and median ratios.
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
# md5sum and sha256sum read the file once each, as two programs of one shell
# line; the bench program reads it once for both sums. Both print their sums.
python3 "$top/bench/pairtime.py" --pairs "${RUNS:-5}" --target 0.35 --also-target "md5sum=1.05" \
  "Checksum.compute 1 GiB" \
  "tarvelo='$bin' '$file'" "md5sum + sha256sum=md5sum '$file' && sha256sum '$file'" "md5sum=md5sum '$file'"

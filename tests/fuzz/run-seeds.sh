#!/usr/bin/env bash
# Runs one fuzz target from its seed corpus for a fixed number of inputs
# (FUZZ_RUNS, default 20,000, from a fixed seed) and at most a few seconds
# (FUZZ_SECONDS, default 5), with the limits fuzz/README.md gives. The same
# build always tries the same inputs, so the test never passes or fails on luck;
# longer runs are for `fuzz/README.md`'s own commands. New inputs go to a scratch
# corpus, so the seeds stay as they are; a finding is kept there and named.
#   run-seeds.sh TARGET SEEDS
set -euo pipefail
target=$1 seeds=$2
if [ ! -x "$target" ]; then
  echo "$target is not built: bash scripts/fuzz-build.sh"
  exit 77
fi
[ -d "$seeds" ] || { echo "no seed corpus at $seeds"; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-fuzz-seeds.XXXXXX")
mkdir "$scratch/corpus"
cd "$scratch"
status=0
"$target" -seed=1 -runs="${FUZZ_RUNS:-20000}" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -print_final_stats=1 "$scratch/corpus" "$seeds" >"$scratch/log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$scratch/log"
  echo "$(basename "$target") failed (exit $status); its log and findings are in $scratch"
  exit 1
fi
grep -E '^(stat::number_of_executed_units|INFO: seed corpus|#[0-9]+.*DONE)' "$scratch/log" || true
rm -rf "$scratch"

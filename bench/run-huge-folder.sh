#!/usr/bin/env bash
# A folder of 1,000,000 files opened in the main window under Xvfb, warm cache:
# one side on the huge folder, the other on an empty folder. Timed from the
# start until the window's picture last changes (listed, painted, status line
# filled), target <= 5 s. The watch lasts at least MIN_MS (default 20 s: a
# program may show an unchanging window for seconds before its list), then
# ends once QUIET_MS (default 5 s) pass without a change.
# Memory: the program's resident memory (RSS) at the end of the watch, less
# that of a start with both sides on empty folders (the baseline, measured in
# the same rounds), divided by the number of files: target <= 300 bytes per
# item. Each start has fresh settings and its own session bus; the huge and the
# empty starts alternate round by round, after a start that is not counted.
# Double Commander (doublecmd-qt, its left panel on the huge folder, the right
# on the empty one) runs in the same rounds for reference (REFERENCE=0 leaves it
# out).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/common.sh"
tarvelo="${TARVELO:-$top/build/tarvelo}"
count="${COUNT:-1000000}"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/huge-$count"
rounds="${ROUNDS:-5}"
quiet="${QUIET_MS:-5000}"
least="${MIN_MS:-20000}"
limit="${MAX_MS:-120000}"
reference="${REFERENCE:-1}"
[ -x "$tarvelo" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
for tool in dbus-daemon Xvfb; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/install-deps.sh"; exit 1; }
done
[ "$reference" = 0 ] || command -v doublecmd >/dev/null || { echo "missing doublecmd (REFERENCE=0 to leave it out)"; exit 1; }
build_probe
make_huge_folder "$dir" "$count"

scratch=$(mktemp -d /tmp/tarvelo-huge-bench.XXXXXX)
chmod 700 "$scratch"
empty="$scratch/empty"
mkdir "$empty"
xvfb=
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT
start_display "$scratch"

# One start; prints "settled_ms rss_kb".
run() {
  local name=$1 left=$2 home
  home=$(mktemp -d "$scratch/home.XXXXXX")
  mkdir -p "$home/config" "$home/runtime"
  chmod 700 "$home/runtime"
  local -a argv
  case $name in
    tarvelo) argv=("$tarvelo" "$left" "$empty") ;;
    doublecmd) argv=(doublecmd --no-splash --config-dir="$home/config/doublecmd" -L "$left" -R "$empty") ;;
  esac
  local out
  export XDG_RUNTIME_DIR="$home/runtime"
  start_bus
  out=$(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
        "$probe" "$quiet" "$least" "$limit" "${argv[@]}" 2>/dev/null) || true
  stop_bus
  remove_home "$home"
  local settled rss
  settled=$(sed -n 's/.*settled_ms=\([0-9-]*\).*/\1/p' <<<"$out")
  rss=$(sed -n 's/.*rss_kb=\([0-9-]*\).*/\1/p' <<<"$out")
  echo "${settled:--1} ${rss:--1}"
  sleep 0.3
}

echo "warm-up (not counted): tarvelo $(run tarvelo "$dir")"
results="$scratch/results"
: >"$results"
for r in $(seq 1 "$rounds"); do
  if (( r % 2 )); then order="huge empty ref"; else order="ref empty huge"; fi
  declare -A got=([ref]="-1 -1")
  for what in $order; do
    case $what in
      huge) got[huge]=$(run tarvelo "$dir") ;;
      empty) got[empty]=$(run tarvelo "$empty") ;;
      ref) [ "$reference" = 0 ] || got[ref]=$(run doublecmd "$dir") ;;
    esac
  done
  read -r t trss <<<"${got[huge]}"
  read -r e erss <<<"${got[empty]}"
  read -r d _ <<<"${got[ref]}"
  echo "round $r: tarvelo ${t} ms, RSS ${trss} kB (empty folders ${erss} kB, ${e} ms); doublecmd-qt ${d} ms"
  echo "$t $trss $erss $d" >>"$results"
done
python3 - "$results" "$count" <<'PY'
import statistics, sys
count = int(sys.argv[2])
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
ok = [r for r in rows if r[0] > 0 and r[1] > 0 and r[2] > 0]
if not ok:
    sys.exit("no complete round")
times = [r[0] / 1000 for r in ok]
per_item = [(r[1] - r[2]) * 1024 / count for r in ok]
print(f"{count:,} files listed and painted: min {min(times):.2f} s, median {statistics.median(times):.2f} s "
      f"over {len(ok)} rounds (target <= 5 s)")
print(f"RSS growth per item over empty folders: min {min(per_item):.0f} B, median {statistics.median(per_item):.0f} B, "
      f"max {max(per_item):.0f} B (target <= 300 B)")
refs = [r[3] for r in ok if r[3] > 0]
if refs:
    ratios = [r[0] / r[3] for r in ok if r[3] > 0]
    print(f"doublecmd-qt on the same folders: median {statistics.median(refs) / 1000:.2f} s; "
          f"tarvelo / doublecmd-qt ratio min {min(ratios):.2f}, median {statistics.median(ratios):.2f} (reported)")
PY

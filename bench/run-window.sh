#!/usr/bin/env bash
# A folder of 100,000 files opened in the main window under Xvfb, beside
# Double Commander (doublecmd-qt) and PCManFM-Qt (pcmanfm-qt) opening the same
# folder, in one run. Each program shows the folder on both of its sides
# (Tarvelo's two sides, Double Commander's two panels, PCManFM-Qt's split view),
# starts with a fresh settings folder and its own session bus; the time counted
# runs from the start until the window's picture last changes (listed and
# painted; any changed pixel counts). Each program is watched
# for at least MIN_MS (one of them shows an empty window for seconds before its
# list), then until QUIET_MS (default 20 s) pass without a change. The programs alternate round by round; printed are
# each round's times, the min and median of Tarvelo's time over the faster of
# the two others (target <= 0.15), and the longest time Tarvelo's main thread
# took to answer the window manager's ping meanwhile (target < 50 ms).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/common.sh"
tarvelo="$top/build/tarvelo"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/pane-100k"
rounds="${ROUNDS:-5}"
quiet="${QUIET_MS:-20000}"
least="${MIN_MS:-30000}"
limit="${MAX_MS:-90000}"
[ -x "$tarvelo" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
for tool in doublecmd pcmanfm-qt dbus-daemon Xvfb; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/install-deps.sh"; exit 1; }
done
build_probe
make_pane_folder "$dir"

scratch=$(mktemp -d /tmp/tarvelo-window-bench.XXXXXX)
chmod 700 "$scratch"
xvfb=
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT
start_display "$scratch"

# One run of one program; prints "settled_ms max_ping_ms".
run() {
  local name=$1 home="$scratch/run-$1-$RANDOM"
  mkdir -p "$home/config" "$home/runtime"
  chmod 700 "$home/runtime"
  local -a argv
  case $name in
    tarvelo) argv=("$tarvelo" "$dir" "$dir") ;;
    doublecmd) argv=(doublecmd --no-splash --config-dir="$home/config/doublecmd" -L "$dir" -R "$dir") ;;
    pcmanfm)
      mkdir -p "$home/config/pcmanfm-qt/default"
      printf '[Window]\nSplitView=true\n' >"$home/config/pcmanfm-qt/default/settings.conf"
      argv=(pcmanfm-qt "$dir") ;;
  esac
  local out
  export XDG_RUNTIME_DIR="$home/runtime"
  start_bus
  out=$(HOME="$home" XDG_CONFIG_HOME="$home/config" \
        "$probe" "$quiet" "$least" "$limit" "${argv[@]}" 2>/dev/null) || true
  stop_bus
  remove_home "$home"
  local settled ping
  settled=$(sed -n 's/.*settled_ms=\([0-9-]*\).*/\1/p' <<<"$out")
  ping=$(sed -n 's/.*max_ping_ms=\([0-9.]*\).*/\1/p' <<<"$out")
  echo "${settled:--1} ${ping:--1}"
}

echo "warm-up (not counted): $(run tarvelo) / $(run doublecmd) / $(run pcmanfm)"
results="$scratch/results"
: >"$results"
for r in $(seq 1 "$rounds"); do
  if (( r % 2 )); then order="tarvelo doublecmd pcmanfm"; else order="pcmanfm doublecmd tarvelo"; fi
  declare -A got=()
  for name in $order; do got[$name]=$(run "$name"); done
  read -r t tp <<<"${got[tarvelo]}"
  read -r d _ <<<"${got[doublecmd]}"
  read -r p _ <<<"${got[pcmanfm]}"
  echo "round $r: tarvelo ${t} ms (main thread at most ${tp} ms), doublecmd ${d} ms, pcmanfm-qt ${p} ms"
  echo "$t $tp $d $p" >>"$results"
done
python3 - "$results" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
ok = [r for r in rows if min(r[0], r[2], r[3]) > 0]
if not ok:
    sys.exit("no complete round")
ratios = [r[0] / min(r[2], r[3]) for r in ok]
pings = [r[1] for r in ok]
print(f"listed and painted, Tarvelo / faster of doublecmd-qt and pcmanfm-qt: min {min(ratios):.3f}, "
      f"median {statistics.median(ratios):.3f} over {len(ok)} rounds (target <= 0.15)")
print(f"Tarvelo's longest main-thread block: median {statistics.median(pings):.1f} ms, "
      f"max {max(pings):.1f} ms (target < 50 ms)")
PY

#!/usr/bin/env bash
# Cold start to a painted window on a folder of 10,000 files, under one Xvfb
# display: Tarvelo with both sides on the folder, beside Double Commander
# (doublecmd-qt, both panels on the folder) and PCManFM-Qt (pcmanfm-qt, in its
# split view) opening the same folder, in one run.
#   bash bench/run-coldstart.sh [ROUNDS]      (after scripts/build.sh)
#
# Each start gets its own session bus, started before the clock runs and ended
# after, and fresh, empty home and configuration folders, so nothing is
# remembered and no program finds a helper service left up by an earlier start.
# A round that is not counted comes first, so the files and libraries are in
# the page cache for everyone.
# The programs start in turn, the order rotating round by round. Each start is
# watched by bench/window_probe, which reads the window's picture every ~20 ms:
#   settled: the last change of the picture (listed, painted, status line filled);
#   near:    when the picture came within 0.5 % of its final state and stayed there
#            (PCManFM-Qt draws its list some 250 ms before its status line's count).
# Printed: each round's times, each program's min and median, and Tarvelo over
# the faster of the other two by both measures (target at most 0.5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/common.sh"
tarvelo="${TARVELO:-$top/build/tarvelo}"
rounds="${1:-7}"
quiet="${QUIET_MS:-1500}"
[ -x "$tarvelo" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
for tool in doublecmd pcmanfm-qt dbus-daemon Xvfb; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/install-deps.sh"; exit 1; }
done
build_probe

scratch=$(mktemp -d /tmp/tarvelo-coldstart.XXXXXX)
chmod 700 "$scratch"
folder="$scratch/files"
mkdir "$folder"
(cd "$folder" && for i in $(seq -w 0 9999); do : >"file$i.txt"; done)
runtime="$scratch/runtime"
mkdir -m 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"

xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
start_display "$scratch"

# One start of one program; prints "settled_ms near_ms".
run() {
  local name=$1 home
  home=$(mktemp -d "$scratch/home.XXXXXX")
  local -a argv
  case $name in
    tarvelo) argv=("$tarvelo" "$folder" "$folder") ;;
    doublecmd) argv=(doublecmd --no-splash --config-dir="$home/config/doublecmd" -L "$folder" -R "$folder") ;;
    pcmanfm)
      mkdir -p "$home/config/pcmanfm-qt/default"
      printf '[Window]\nSplitView=true\n' >"$home/config/pcmanfm-qt/default/settings.conf"
      argv=(pcmanfm-qt "$folder") ;;
  esac
  local out
  start_bus
  out=$(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
        "$probe" "$quiet" 0 15000 "${argv[@]}" 2>/dev/null) || true
  stop_bus
  remove_home "$home"
  local settled near
  settled=$(sed -n 's/.*settled_ms=\([0-9-]*\).*/\1/p' <<<"$out")
  near=$(sed -n 's/.*near_ms=\([0-9-]*\).*/\1/p' <<<"$out")
  echo "${settled:--1} ${near:--1}"
  sleep 0.3
}

echo "warm-up (not counted): tarvelo $(run tarvelo), doublecmd-qt $(run doublecmd), pcmanfm-qt $(run pcmanfm)"
results="$scratch/results"
: >"$results"
names=(tarvelo doublecmd pcmanfm)
for r in $(seq 1 "$rounds"); do
  declare -A got=()
  for k in 0 1 2; do
    name=${names[$(( (k + r) % 3 ))]}
    got[$name]=$(run "$name")
  done
  echo "round $r (settled/near, ms): tarvelo ${got[tarvelo]/ //}, doublecmd-qt ${got[doublecmd]/ //}, pcmanfm-qt ${got[pcmanfm]/ //}"
  echo "${got[tarvelo]} ${got[doublecmd]} ${got[pcmanfm]}" >>"$results"
done
python3 - "$results" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
ok = [r for r in rows if min(r) > 0]
if not ok:
    sys.exit("no complete round")
for i, name in enumerate(("tarvelo", "doublecmd-qt", "pcmanfm-qt")):
    s = [r[2 * i] for r in ok]
    n = [r[2 * i + 1] for r in ok]
    print(f"{name:13} settled min {min(s):.0f} median {statistics.median(s):.0f} ms;"
          f"  near min {min(n):.0f} median {statistics.median(n):.0f} ms")
for j, what in ((0, "settled"), (1, "near final")):
    ratios = [r[j] / min(r[2 + j], r[4 + j]) for r in ok]
    print(f"cold start ({what}), tarvelo / faster of doublecmd-qt and pcmanfm-qt: min {min(ratios):.2f}, "
          f"median {statistics.median(ratios):.2f} over {len(ok)} rounds (target at most 0.50)")
PY

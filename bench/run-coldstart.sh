#!/bin/bash
# Cold start to a painted two-sided window on a 10,000-file folder, Tarvelo
# beside doublecmd-qt and pcmanfm-qt, under one Xvfb display.
#   bash bench/run-coldstart.sh [PAIRS]      (after scripts/build.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/coldstart.py" "$root/build/tarvelo" "${1:-5}"

#!/usr/bin/env bash
# The terminal view against xterm under one Xvfb server: each runs `cat` of the
# same 64 MiB mixed text file (colours, 256 and direct colours, wide and
# accented characters, long wrapping lines) on a grid of 120 x 40, alternating
# pair by pair (PAIRS, default 5). Each side is timed from its start until the
# program in it has ended, which is when a shell's prompt would come back.
# Prints the min and median ratio (target <= 0.5) and the longest main-thread
# block of Tarvelo's view (target < 50 ms), then the longest block while
# output that is costly to draw or to feed runs (target < 50 ms).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_term_view"
data="${BENCH_DIR:-/tmp/tarvelo-bench}/term-view-64m.txt"
pairs="${PAIRS:-5}"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_term_view"; exit 1; }
command -v xterm >/dev/null || { echo "xterm is missing (scripts/install-deps.sh)"; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (scripts/install-deps.sh)"; exit 1; }

if [ ! -f "$data" ]; then
  mkdir -p "$(dirname "$data")"
  python3 - "$data.part" <<'PY'
import random, sys
rnd = random.Random(1234)
words = ["src", "build", "terminal", "main.cpp", "warning:", "error", "const", "return", "std::vector",
         "make[2]:", "/usr/lib", "README.md", "drwxr-xr-x", "root", "4096", "git", "commit", "passed"]
wide = ["日本語", "漢字", "한국어", "✓", "→", "déjà", "über", "Größe", "naïve", "—", "中文字符"]
target = 64 << 20
out = []
size = 0
while size < target:
    pick = rnd.randrange(100)
    parts = []
    n = rnd.randrange(4, 16) if pick < 85 else rnd.randrange(80, 400)  # some long, wrapping lines
    for _ in range(n):
        w = rnd.choice(wide) if rnd.randrange(8) == 0 else rnd.choice(words)
        c = rnd.randrange(10)
        if c == 0:
            w = f"\x1b[{31 + rnd.randrange(7)}m{w}\x1b[0m"
        elif c == 1:
            w = f"\x1b[1;38;5;{rnd.randrange(256)}m{w}\x1b[0m"
        elif c == 2:
            w = f"\x1b[38;2;{rnd.randrange(256)};{rnd.randrange(256)};{rnd.randrange(256)}m{w}\x1b[0m"
        elif c == 3:
            w = f"\x1b[7m{w}\x1b[27m"
        parts.append(w)
    line = (" ".join(parts) + "\n").encode()
    out.append(line)
    size += len(line)
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(out)[:target])
PY
  mv "$data.part" "$data"
fi

display=":${BENCH_DISPLAY:-$((200 + RANDOM % 100))}"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY="$display"

now() { date +%s%N; }
ratios=()
blocks=()
busies=()
for i in $(seq "$pairs"); do
  t0=$(now)
  report=$("$bin" "$data" 120 40 2>/dev/null)
  t1=$(now)
  xterm -geometry 120x40 -e sh -c 'exec cat "$0"' "$data" 2>/dev/null
  t2=$(now)
  ours=$(( (t1 - t0) / 1000000 ))
  theirs=$(( (t2 - t1) / 1000000 ))
  block=$(sed -n 's/.* block_ms=\([0-9.]*\).*/\1/p' <<<"$report")
  cpu=$(sed -n 's/.*block_cpu_ms=\([0-9.]*\).*/\1/p' <<<"$report")
  queued=$(sed -n 's/.*block_queued_ms=\([0-9.]*\).*/\1/p' <<<"$report")
  busy=$(sed -n 's/.*busy_ms=\([0-9.]*\).*/\1/p' <<<"$report")
  ratio=$(python3 -c "print(f'{$ours/$theirs:.3f}')")
  ratios+=("$ratio")
  blocks+=("$block")
  busies+=("$busy")
  echo "pair $i: tarvelo ${ours} ms, xterm ${theirs} ms, ratio $ratio; longest main-thread block ${block} ms" \
       "(${cpu} ms of it on the CPU, ${queued} ms waiting for one), longest busy stretch ${busy} ms"
done
python3 - "${ratios[*]}" "${blocks[*]}" "${busies[*]}" <<'PY'
import statistics, sys
r = [float(x) for x in sys.argv[1].split()]
b = [float(x) for x in sys.argv[2].split()]
u = [float(x) for x in sys.argv[3].split()]
print(f"ratio Tarvelo/xterm over {len(r)} pairs: min {min(r):.3f}, median {statistics.median(r):.3f} (target <= 0.5)")
print(f"longest main-thread block of the view: max {max(b):.1f} ms, median {statistics.median(b):.1f} ms (target < 50)")
print(f"longest stretch of the main thread's own CPU time between two turns of its loop: max {max(u):.1f} ms")
PY

# Output that is costly to draw or to feed, each beside xterm doing the same:
# 1 MiB of random bytes (characters of every script, most of them missing from
# the terminal font, each new one drawn through the fallback fonts) on 120 x 40;
# 64 KiB of switches to the alternate screen and back with a full erase on
# 220 x 66; 4 MiB of letters each with three combining marks drawn at random
# (nearly every cluster a new one, so the screen's cluster table grows and is
# collected all the time) on 120 x 40; 2 MiB of CJK ideographs at random on
# 220 x 66. The longest main-thread block must stay under 50 ms.
random_data="${BENCH_DIR:-/tmp/tarvelo-bench}/term-view-random-1m.bin"
switch_data="${BENCH_DIR:-/tmp/tarvelo-bench}/term-view-switches.txt"
marks_data="${BENCH_DIR:-/tmp/tarvelo-bench}/term-view-marks-4m.txt"
cjk_data="${BENCH_DIR:-/tmp/tarvelo-bench}/term-view-cjk-2m.txt"
[ -f "$random_data" ] || python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(40).randbytes(1 << 20) + b"0" * 70 + b"\x1b\\\x1bc")' >"$random_data"
[ -f "$switch_data" ] || python3 -c '
import sys
out, i = [], 0
while sum(map(len, out)) < 65536:
    out.append(f"\x1b[?1049h\x1b[2Jalt {i}\x1b[?1049l"); i += 1
sys.stdout.write("".join(out) + "main\r\nDONE\r\n")' >"$switch_data"
[ -f "$marks_data" ] || python3 -c '
import random, sys
rnd, out, size = random.Random(41), [], 0
while size < 4 << 20:
    line = "".join(chr(97 + rnd.randrange(26)) + "".join(chr(0x300 + rnd.randrange(112)) for _ in range(3))
                   for _ in range(100)) + "\n"
    out.append(line)
    size += len(line.encode())
sys.stdout.write("".join(out) + "DONE\n")' >"$marks_data"
[ -f "$cjk_data" ] || python3 -c '
import random, sys
rnd, out, size = random.Random(42), [], 0
while size < 2 << 20:
    line = "".join(chr(0x4E00 + rnd.randrange(0x5200)) for _ in range(rnd.randrange(20, 200))) + "\n"
    out.append(line)
    size += len(line.encode())
sys.stdout.write("".join(out) + "DONE\n")' >"$cjk_data"
costly_blocks=()
for spec in "random:$random_data:120:40" "switches:$switch_data:220:66" "marks:$marks_data:120:40" \
            "cjk:$cjk_data:220:66"; do
  IFS=: read -r name file cols rows <<<"$spec"
  for i in $(seq "$pairs"); do
    t0=$(now)
    report=$("$bin" "$file" "$cols" "$rows" 2>/dev/null)
    t1=$(now)
    xterm -geometry "${cols}x${rows}" -e sh -c 'exec cat "$0"' "$file" 2>/dev/null
    t2=$(now)
    block=$(sed -n 's/.* block_ms=\([0-9.]*\).*/\1/p' <<<"$report")
    cpu=$(sed -n 's/.*block_cpu_ms=\([0-9.]*\).*/\1/p' <<<"$report")
    costly_blocks+=("$name=$block")
    echo "$name pair $i: tarvelo $(( (t1 - t0) / 1000000 )) ms, xterm $(( (t2 - t1) / 1000000 )) ms;" \
         "longest main-thread block ${block} ms (${cpu} ms of it on the CPU)"
  done
done
python3 - "${costly_blocks[*]}" <<'PY'
import sys
cases = {}
for item in sys.argv[1].split():
    name, block = item.split("=")
    cases.setdefault(name, []).append(float(block))
for name, b in cases.items():
    print(f"longest main-thread block, {name}: max {max(b):.1f} ms (target < 50)")
print(f"longest main-thread block over random bytes, screen switches, combining marks and CJK: "
      f"max {max(max(b) for b in cases.values()):.1f} ms (target < 50)")
PY

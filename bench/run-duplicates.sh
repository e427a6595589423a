#!/usr/bin/env bash
# Duplicates: Duplicates::find over a tree of 50,000 files with duplicate groups,
# same-size look-alikes and a few files over 100 MB, beside jdupes -r (target
# <= 1.2) and fdupes -r (reported). Warm cache, alternating pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_duplicates"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/dupes-50k"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_duplicates"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir"
  python3 - "$dir" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(11)
n = 0
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
# 50,000 small and middling files: every tenth file copies the one seven
# before it, and fixed sizes make many same-size files with other bytes.
recent = {}
for i in range(50000 - 6):
    if i % 10 == 0 and i > 0:
        data = recent[i - 7]
    else:
        size = random.choice([random.randint(1, 4096), random.randint(4096, 100000), 1000, 5000, 70000])
        data = random.Random(i).randbytes(size)
    recent[i] = data
    recent.pop(i - 12, None)
    write(os.path.join(root, f"d{i // 1000:02d}", f"f{i:05d}.bin"), data)
# Large files: two identical 120 MB files, one of the same size differing in its
# last byte, and a 150 MB file alone.
big = random.Random(5).randbytes(120 * 1024 * 1024)
write(os.path.join(root, "big", "a.bin"), big)
write(os.path.join(root, "big", "b.bin"), big)
write(os.path.join(root, "big", "c.bin"), big[:-1] + bytes([big[-1] ^ 1]))
write(os.path.join(root, "big", "d.bin"), random.Random(6).randbytes(150 * 1024 * 1024))
write(os.path.join(root, "big", "e.bin"), big[:1000])
write(os.path.join(root, "big", "f.bin"), big[:1000])
open(os.path.join(root, ".complete"), "w").close()
PY
fi
# Same groups before the times mean anything (jdupes omits nothing we keep:
# both skip empty files and count hard links once with these options).
ours=$("$bin" "$dir" | grep -v '^$' | sort | md5sum)
theirs=$(jdupes -r -q "$dir" | grep -v '^$' | sort | md5sum)
[ "$ours" = "$theirs" ] || { echo "duplicate groups differ from jdupes"; exit 1; }
refs=("jdupes=jdupes -r -q $dir")
if command -v fdupes >/dev/null; then
  refs+=("fdupes=fdupes -r -q $dir")
else
  echo "fdupes not installed: only jdupes is measured"
fi
python3 "$top/bench/pairtime.py" --pairs "${PAIRS:-5}" --target 1.2 --ok-exit 0,1 "duplicates, 50,000 files" \
  "tarvelo=$bin $dir" "${refs[@]}"

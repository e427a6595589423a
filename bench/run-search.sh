#!/usr/bin/env bash
# Search: the search window's walk and matching (bench_search) beside the usual
# tools, warm cache, alternating pairs (PAIRS, default 7), each target <= 1.0:
#   by name, beside find -iname (fdfind reported when installed):
#     a tree of 1,000,000 entries in 1,000 even folders;
#     a lopsided tree of 100,000 files, 90 % of them under one folder;
#   by content, beside grep -rli (the search is case-blind, so grep runs with -i):
#     a source-like tree of 20,000 files;
#     20,000 plain-text files of 200 B to 30 KB of word-like text, the word in
#     about one file in 500;
#     the lopsided tree (its files hold word-like text too);
#     ten large text files of 1 to 20 MB, the word in three of them;
#   and, reported without a target, one file of 4 MB and one of 16 MB of
#   lower-case text full of the word's first letter, without the word: the
#   time must grow with the size, not with its square. The growth is that of
#   the search alone (bench_search --timed leaves the program's start out),
#   less the time of the same search over an empty file (the walk's own fixed
#   cost), the three alternating round by round: about 4 from 4 MB to 16 MB,
#   16 for a square.
# Every shape is made once under BENCH_DIR and kept (a ".complete" mark).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_search"
base="${BENCH_DIR:-/tmp/tarvelo-bench}"
pairs="${PAIRS:-7}"
names="$base/search-1m"
texts="$base/search-text"
plain="$base/search-plain-20k"
lopsided="$base/search-lopsided"
large="$base/search-large"
repeated="$base/search-repeated"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_search"; exit 1; }
if [ ! -f "$names/.complete" ]; then
  rm -rf "$names"
  python3 - "$names" <<'PY'
import os, sys
root = sys.argv[1]
words = ["report", "photo", "notes", "draft", "invoice", "backup", "Summary", "image", "video", "data"]
exts = ["txt", "jpg", "pdf", "png", "md", "c", "h", "json"]
n = 0
for a in range(100):
    for b in range(10):
        d = os.path.join(root, f"dir{a:03d}", f"sub{b}")
        os.makedirs(d)
        n += 1 + (b == 0)
        for f in range(999):
            name = f"{words[(a + b + f) % len(words)]}-{f:04d}.{exts[f % len(exts)]}"
            os.close(os.open(os.path.join(d, name), os.O_WRONLY | os.O_CREAT, 0o644))
open(os.path.join(root, ".complete"), "w").close()
PY
fi
if [ ! -f "$texts/.complete" ]; then
  rm -rf "$texts"
  python3 - "$texts" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(7)
vocab = ["int", "return", "value", "struct", "const", "static", "void", "size_t", "buffer", "count", "while",
         "for", "if", "else", "switch", "case", "break", "std::string", "template", "namespace", "class"]
for a in range(40):
    d = os.path.join(root, f"mod{a:02d}")
    os.makedirs(d)
    for f in range(500):
        lines = []
        for _ in range(random.randint(20, 200)):
            lines.append(" ".join(random.choice(vocab) for _ in range(random.randint(3, 12))))
        if f % 50 == 0:
            lines.insert(len(lines) // 2, "    // FIXME: needleword goes here")
        with open(os.path.join(d, f"file{f:03d}.c"), "w") as out:
            out.write("\n".join(lines) + "\n")
open(os.path.join(root, ".complete"), "w").close()
PY
fi

# Word-like text: made-up words of two to four syllables, in lines and
# sentences, cut from one long random text. ROOT KIND [ARGS]:
#   plain  -> 20,000 files of 200 B to 30 KB in 40 folders, the word in 1 of 500
#   lopsided -> 100,000 files of 200 B to 4 KB, 90 % below big/, the word in 1 of 500
#   large  -> ten files of 1 to 20 MB, the word in three of them
make_text_tree() {
  python3 - "$@" <<'PY'
import os, random, sys
root, kind = sys.argv[1], sys.argv[2]
random.seed(11)
syllables = ["ka", "lo", "mi", "ne", "ter", "sun", "de", "ra", "vo", "lin", "an", "est", "or", "wen", "dle",
             "no", "in", "ed", "on", "ne", "se", "ti", "mar", "gol", "pe", "ul", "ri", "cha", "ble", "ment"]
vocab = ["".join(random.choice(syllables) for _ in range(random.randint(2, 4))) for _ in range(3000)]
vocab = [w for w in vocab if "needleword" not in w]
out, size = [], 0
while size < 8 << 20:
    line = " ".join(random.choice(vocab) for _ in range(random.randint(6, 14)))
    line = line[0].upper() + line[1:] + (". " if random.random() < 0.5 else ".\n")
    out.append(line)
    size += len(line)
corpus = "".join(out)
def text(n, needle):
    start = random.randrange(0, len(corpus) - n - 1)
    body = corpus[start:start + n]
    if needle:
        at = random.randrange(0, len(body))
        body = body[:at] + " Needleword " + body[at:]
    return body
def write(path, n, needle):
    with open(path, "w") as f:
        f.write(text(n, needle))
if kind == "plain":
    for i in range(20000):
        d = os.path.join(root, f"docs{i % 40:02d}")
        os.makedirs(d, exist_ok=True)
        write(os.path.join(d, f"{random.choice(vocab)}-{i:05d}.txt"), random.randint(200, 30 * 1024), i % 500 == 7)
elif kind == "lopsided":
    i = 0
    for top, folders in (("big", 90), ("small", 10)):
        for a in range(folders):
            d = os.path.join(root, top, f"part{a:02d}", f"sub{a % 3}") if top == "big" else os.path.join(root, f"{top}{a}")
            os.makedirs(d, exist_ok=True)
            for f in range(1000):
                write(os.path.join(d, f"{random.choice(vocab)}-{f:04d}.txt"), random.randint(200, 4096), i % 500 == 3)
                i += 1
elif kind == "large":
    os.makedirs(root)
    for n, mb in enumerate((1, 2, 3, 5, 7, 9, 11, 14, 17, 20)):
        body = (corpus * (mb // 8 + 1))[random.randrange(0, 1 << 20):][:mb << 20]
        if n in (2, 6, 9):
            at = len(body) * (n + 1) // 11
            body = body[:at] + " needleWord " + body[at:]
        with open(os.path.join(root, f"log{n}.txt"), "w") as f:
            f.write(body)
open(os.path.join(root, ".complete"), "w").close()
PY
}
for shape in plain lopsided large; do
  dir_var=$shape
  dir=${!dir_var}
  if [ ! -f "$dir/.complete" ]; then
    rm -rf "$dir"
    make_text_tree "$dir" "$shape"
  fi
done

if [ ! -f "$repeated/.complete" ] || [ ! -d "$repeated/16mb" ]; then
  rm -rf "$repeated"
  python3 - "$repeated" <<'PY'
import os, sys
root = sys.argv[1]
line = "nine men need ten neat needles and no one knows when the wind ends\n"
for mb in (0, 4, 16):
    os.makedirs(os.path.join(root, f"{mb}mb"))
    with open(os.path.join(root, f"{mb}mb", "text.txt"), "w") as f:
        f.write((line * ((mb << 20) // len(line) + 1))[:mb << 20])
open(os.path.join(root, ".complete"), "w").close()
PY
fi

# The tools must find the same items before their times mean anything.
same_names() {
  local ours theirs
  ours=$("$bin" "$1" "$2" | sort | md5sum)
  theirs=$(find "$1" -mindepth 1 -iname "$2" | sort | md5sum)
  [ "$ours" = "$theirs" ] || { echo "name search results differ from find in $1"; exit 1; }
}
same_content() {
  local ours theirs
  ours=$("$bin" "$1" 'file: content:needleword' | sort | md5sum)
  theirs=$( (grep -rli needleword "$1" || true) | sort | md5sum)
  [ "$ours" = "$theirs" ] || { echo "content search results differ from grep in $1"; exit 1; }
}
same_names "$names" '*-0042.pdf'
same_names "$lopsided" '*-0042.txt'
for dir in "$texts" "$plain" "$lopsided" "$large"; do same_content "$dir"; done

name_search() {
  local label=$1 dir=$2 pattern=$3
  local -a refs=("find=find $dir -mindepth 1 -iname '$pattern'")
  command -v fdfind >/dev/null && refs+=("fdfind=fdfind --hidden --no-ignore --glob --ignore-case '$pattern' $dir")
  python3 "$top/bench/pairtime.py" --pairs "$pairs" --target 1.0 --ok-exit 0,1 "$label" \
    "tarvelo=$bin $dir '$pattern'" "${refs[@]}"
}
# grep exits 1 when it finds nothing; that is no failure here.
content_search() {
  python3 "$top/bench/pairtime.py" --pairs "$pairs" --target 1.0 --ok-exit 0,1 "$1" \
    "tarvelo=$bin $2 'file: content:needleword'" "grep=grep -rli needleword $2"
}
command -v fdfind >/dev/null || echo "fdfind not installed: only find is measured"
name_search "name search, 1,000,000 entries" "$names" '*-0042.pdf'
name_search "name search, lopsided tree of 100,000 files" "$lopsided" '*-0042.txt'
content_search "content search, source-like tree of 20,000 files" "$texts"
content_search "content search, 20,000 plain-text files of 200 B to 30 KB" "$plain"
content_search "content search, lopsided tree of 100,000 files" "$lopsided"
content_search "content search, ten text files of 1 to 20 MB" "$large"
for mb in 4 16; do
  python3 "$top/bench/pairtime.py" --pairs "$pairs" --ok-exit 0,1 --self-timed tarvelo \
    "content search, one $mb MB file full of n (reported)" \
    "tarvelo=$bin --timed $repeated/${mb}mb 'file: content:needleword'" "grep=grep -rli needleword $repeated/${mb}mb"
done
python3 - "$bin" "$repeated" "$pairs" <<'PY'
import subprocess, sys
bin, root, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
def search(mb):
    out = subprocess.run([bin, "--timed", f"{root}/{mb}mb", "file: content:needleword"], check=True,
                         capture_output=True, text=True).stdout
    return float(next(l.split()[1] for l in out.splitlines() if l.startswith("elapsed_ms ")))
sizes = (0, 4, 16)
times = {mb: [] for mb in sizes}
for mb in sizes:
    search(mb)  # warm cache
for r in range(rounds):
    for mb in (sizes if r % 2 == 0 else sizes[::-1]):
        times[mb].append(search(mb))
# The least time of each: what the search costs when nothing else takes the CPU.
empty, small, large = (min(times[mb]) for mb in sizes)
growth = (large - empty) / (small - empty) if small > empty else float("nan")
print(f"content search growth, the search alone: empty file {empty:.1f} ms, 4 MB {small:.1f} ms, 16 MB {large:.1f} ms "
      f"(least of {rounds}); beyond the empty file's time, 16 MB / 4 MB = {growth:.2f} (linear 4, square 16)")
PY

#!/usr/bin/env bash
# Search: the search window's walk and matching over a tree of 1,000,000 entries
# by name, beside find -iname (target <= 1.0) and fdfind (reported); then a
# content search of a source-like tree beside grep -rli (target <= 1.2). The
# search is case-blind, so grep runs with -i. Warm cache, alternating pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_search"
base="${BENCH_DIR:-/tmp/tarvelo-bench}"
names="$base/search-1m"
texts="$base/search-text"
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
# The tools must find the same items before their times mean anything.
ours=$("$bin" "$names" '*-0042.pdf' | sort | md5sum)
theirs=$(find "$names" -mindepth 1 -iname '*-0042.pdf' | sort | md5sum)
[ "$ours" = "$theirs" ] || { echo "name search results differ from find"; exit 1; }
ours=$("$bin" "$texts" 'content:needleword' | grep -v '/mod..$' | sort | md5sum)
theirs=$(grep -rli needleword "$texts" | sort | md5sum)
[ "$ours" = "$theirs" ] || { echo "content search results differ from grep"; exit 1; }

refs=("find=find $names -mindepth 1 -iname '*-0042.pdf'")
if command -v fdfind >/dev/null; then
  refs+=("fdfind=fdfind --hidden --no-ignore --glob --ignore-case '*-0042.pdf' $names")
else
  echo "fdfind not installed: only find is measured"
fi
# grep exits 1 when it finds nothing; that is no failure here.
python3 "$top/bench/pairtime.py" --pairs "${PAIRS:-5}" --target 1.0 --ok-exit 0,1 "name search, 1,000,000 entries" \
  "tarvelo=$bin $names '*-0042.pdf'" "${refs[@]}"
python3 "$top/bench/pairtime.py" --pairs "${PAIRS:-5}" --target 1.2 --ok-exit 0,1 "content search, 20,000 files" \
  "tarvelo=$bin $texts 'file: content:needleword'" "grep=grep -rli needleword $texts"

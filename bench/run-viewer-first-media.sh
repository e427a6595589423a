#!/usr/bin/env bash
# The viewer opened on a first picture, and a step from a picture to a first
# sound, each in a new process with a new profile: no media plugin registry in
# the cache folder yet, so the media library builds it on its first start.
# Prints the longest time the main thread was kept from its event loop for each
# (ROUNDS rounds, default 3) and fails when any reaches 50 ms.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_viewer_first_media"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_viewer_first_media"; exit 1; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-first-media.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
for round in $(seq "${ROUNDS:-3}"); do
  for what in picture media; do
    home="$scratch/$what-$round"
    mkdir -p "$home/cache" "$home/config" "$home/run" "$home/files"
    chmod 700 "$home/run"
    HOME="$home" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
      QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin" "$what" "$home/files" 2>"$home/stderr.txt" || failed=1
    # Whether the media library started at all in that process (it keeps its registry there).
    if [ -n "$(ls -A "$home/cache" 2>/dev/null)" ]; then echo "  (the media library started)"; else echo "  (the media library did not start)"; fi
  done
done
[ "$failed" -eq 0 ] || { echo "FAILED: the main thread was blocked for 50 ms or more"; exit 1; }

#!/usr/bin/env bash
# The media column on a folder of 2,000 photos (1600 x 1200 JPEG) and 200 short
# videos (3 s, 640 x 360, with sound), against ffprobe run on each file with
# xargs -P $(nproc), pair by pair in one run (PAIRS pairs, at least 5). Prints
# the min and median ratio; bench_media fails a run whose main thread was
# blocked for more than 50 ms and prints that longest block on stderr.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/bench_media"
dir="${BENCH_DIR:-/tmp/tarvelo-bench}/media-folder"
[ -x "$bin" ] || { echo "build first: ninja -C build bench_media"; exit 1; }
if [ ! -f "$dir/.complete" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  for i in 0 1 2 3; do
    convert -size 1600x1200 "gradient:hsb(${i}0,80%,90%)-hsb(2${i}0,60%,30%)" -quality 85 "$dir/seed$i.jpg"
    ffmpeg -v error -y -f lavfi -i "testsrc=size=640x360:duration=3:rate=25" -f lavfi -i "sine=duration=3" \
      -shortest -c:v mpeg4 -c:a aac "$dir/seed$i.mp4"
  done
  for n in $(seq -w 1 2000); do cp "$dir/seed$(( 10#$n % 4 )).jpg" "$dir/IMG_$n.jpg"; done
  for n in $(seq -w 1 200); do cp "$dir/seed$(( 10#$n % 4 )).mp4" "$dir/VID_$n.mp4"; done
  rm "$dir"/seed*
  touch "$dir/.complete"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
python3 "$top/bench/pairtime.py" --pairs "${PAIRS:-5}" --target 1.0 "media column, 2,000 photos + 200 videos" \
  "tarvelo='$bin' '$dir'" \
  "ffprobe=find '$dir' -type f ! -name '.*' -print0 | xargs -0 -P $(nproc) -n 1 ffprobe -v error -show_entries format=duration:stream=width,height,bit_rate -of csv=p=0"

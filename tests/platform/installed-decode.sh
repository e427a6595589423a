#!/usr/bin/env bash
# An install under a prefix other than the configured one still decodes
# pictures: the program finds tarvelo-decode relative to itself
# (bin/../libexec). Without the helper, it names the helper it looked for.
#   installed-decode.sh BUILD_DIR DECODE_PROBE
set -euo pipefail
build=$1 probe=$2
prefix=$(realpath "$(mktemp -d /tmp/tarvelo-install.XXXXXX)")
export LC_ALL=C
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
helper=$(find "$prefix" -name tarvelo-decode -type f)
[ -x "$prefix/bin/tarvelo" ] && [ -n "$helper" ] || { echo "install incomplete: $(find "$prefix" -type f)"; exit 1; }
cp "$probe" "$prefix/bin/decode_probe"
out=$("$prefix/bin/decode_probe") || { echo "installed copy failed: $out"; exit 1; }
[ "$out" = "decoded 30 x 20" ] || { echo "unexpected: $out"; exit 1; }
echo "with the helper: $out"
rm "$helper"
if out=$("$prefix/bin/decode_probe"); then
  echo "decoded without its helper: $out"
  exit 1
fi
want="helper not started: $helper: No such file or directory"
[ "$out" = "$want" ] || { echo "said \"$out\", not \"$want\""; exit 1; }
echo "without it: $out"

#!/usr/bin/env bash
# Configures and builds the fuzz targets of fuzz/ into build-fuzz/ with clang 14
# (AddressSanitizer, UBSan, libFuzzer), as fuzz/README.md says: only the
# targets and the libraries they link are built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DTARVELO_FUZZ=ON "$@" >/dev/null
cmake --build "$top/build-fuzz" --target fuzz --parallel "$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit tests and the
# built-in self-test) through CTest.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh"
"$here/build.sh"
cd "$here/../build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j "$(nproc)"

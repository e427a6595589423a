#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit tests, the
# built-in self-test, and each fuzz target from its seed corpus) through CTest,
# then the quit of the program built with AddressSanitizer and UBSan.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh"
"$here/build.sh"
# The fuzz targets, as fuzz/README.md builds them: a target that no longer
# builds stops the test command here.
"$here/fuzz-build.sh"
cd "$here/../build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900 -j "$(nproc)"
# Its own build of the program alone (build-asan), after the tests above. On
# fewer than four cores that build alone would take most of the time a test run
# may have: it is left out there, with a line saying so.
if [ "$(nproc)" -ge 4 ]; then
  "$here/sanitized-quit.sh" "$here/../build-asan"
else
  echo "sanitized quit left out: $(nproc) cores; run bash scripts/sanitized-quit.sh on its own"
fi

#!/bin/sh
# Builds the transfer queue's tests with ThreadSanitizer in their own build folder
# and runs them. The worker thread, pause, cancellation, the conflict hop and
# stop() are what it watches; the ordinary build and CTest stay fast.
#   scripts/tsan-transfer.sh [build folder, default build-tsan]
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-tsan}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELO_TSAN=ON -DTARVELO_BUILD_BENCH=OFF >/dev/null
ninja -C "$BUILD" -j4 transfer_queue transfer_copy
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-qt.supp ${TSAN_OPTIONS:-}"
"$BUILD/tests/transfer/transfer_queue"
"$BUILD/tests/transfer/transfer_copy" --gtest_filter='FileCopy.Pause*:FileCopy.Cancel*'
echo "ThreadSanitizer: no race in the transfer queue tests"

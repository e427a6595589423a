#!/usr/bin/env bash
# Builds the program with AddressSanitizer and UBSan in its own build folder,
# starts it under Xvfb with its tabs restored, quits it by Ctrl+Q and by
# SIGTERM, also while a status check is still pending (a restored tab's, a
# place typed in the address bar: held until the process ends by
# tests/app/held_status_shim.c), and by a second SIGTERM while the question
# about a running copy is open, and fails on any sanitizer report or an exit
# status other than 0.
#   scripts/sanitized-quit.sh [build folder, default build-asan]
# JOBS=N sets the build's parallel jobs (default: every core); XVFB_DISPLAY=N
# runs Xvfb on display :N (default: the first free one); CASES="name ..." runs
# only those cases; ROUNDS=N runs the cases N times (default 1).
# A failed case keeps its files (the program's stderr, the stacks of every
# thread of a program that hung or aborted, its exit status) in a folder
# whose path is printed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=$(realpath -m "${1:-build-asan}")
for tool in Xvfb xdotool dbus-daemon cc gdb; do
  command -v "$tool" >/dev/null || { echo "missing $tool: bash scripts/install-deps.sh"; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVELO_ASAN=ON \
  -DTARVELO_BUILD_TESTS=OFF -DTARVELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target tarvelo
tarvelo="$build/tarvelo"
shim="$build/held_status_shim.so"
cc -shared -fPIC -O2 -Wall -o "$shim" tests/app/held_status_shim.c -ldl -lpthread
asan_runtime=$(ldd "$tarvelo" | awk '/libasan\.so/ { print $3 }')
[ -n "$asan_runtime" ] || { echo "$tarvelo is not built with AddressSanitizer"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-sanitized-quit.XXXXXX")
xvfb=
bus_pid=
running=
keep=
cleanup() {
  local status=$?
  [ -n "$running" ] && kill -KILL "$running" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  if [ -n "$keep" ] || [ "$status" -ne 0 ]; then
    # The folders the program worked on go; what tells why it failed stays.
    rm -rf "$scratch/places"
    echo "kept for reading: $scratch (per case: stderr.txt, status.txt, stacks.txt, held.txt)"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

# -noreset: by default the server resets each time its last client leaves, as
# a case's program or an xdotool call does; a program that connects during
# that reset is turned away ("could not connect to display") and aborts.
if [ -n "${XVFB_DISPLAY:-}" ]; then
  Xvfb ":$XVFB_DISPLAY" -screen 0 1280x900x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  echo "$XVFB_DISPLAY" >"$scratch/display"
else
  exec 3>"$scratch/display"
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  exec 3>&-
fi
for _ in $(seq 300); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start"; cat "$scratch/xvfb.log"; exit 1; }
export DISPLAY=":$(head -1 "$scratch/display")"
for _ in $(seq 300); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "Xvfb does not answer on $DISPLAY"; cat "$scratch/xvfb.log"; exit 1; }
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(head -1 <<<"$bus")
bus_pid=$(tail -1 <<<"$bus")

# Every report ends the run by an abort, whose stacks the shim keeps; the leak
# check stays on.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
unset QT_QPA_PLATFORM

mkdir -p "$scratch/places/empty" "$scratch/places/one" "$scratch/places/two" "$scratch/places/three" \
  "$scratch/places/copy-from" "$scratch/places/copy-to"
touch "$scratch/places/one/a.txt" "$scratch/places/two/b.zip"
# A folder that takes seconds to copy, file by file, so the question about it opens.
mkdir "$scratch/places/copy-from/many"
(cd "$scratch/places/copy-from/many" && seq -f 'f%06.0f' 50000 | xargs touch)
# Places under here answer only once the process ends; none of them exists.
held="$scratch/held"

# wait_for SECONDS DESCRIPTION COMMAND...: waits until COMMAND succeeds.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local until=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$until" ]; then
      echo "FAIL: $what within ${limit} s"
      return 1
    fi
    sleep 0.1
  done
}

# windows_at_least PID N: the process shows N windows or more.
windows_at_least() {
  [ "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l)" -ge "$2" ]
}

# show_report LOG: the start of the sanitizer's report in LOG, else its last lines.
show_report() {
  if grep -Eq 'Sanitizer|runtime error' "$1"; then
    grep -E -A40 'Sanitizer|runtime error' "$1" | head -80 || true
  else
    echo "--- the last lines of its stderr:"
    tail -n 30 "$1" || true
  fi
}

# stacks PID FILE: the stack of every thread of the running PID, added to FILE.
stacks() {
  {
    echo "=== $(date +%T.%N) every thread of $1"
    timeout 120 gdb -batch -nx -p "$1" -ex 'set pagination off' -ex 'thread apply all bt' 2>&1 || true
  } >>"$2"
}

# ended STATUS: how a process that ended with STATUS ended, in words.
ended() {
  if [ "$1" -gt 128 ]; then
    echo "killed by signal $(($1 - 128)) (SIG$(kill -l $(($1 - 128)) 2>/dev/null || echo '?'))"
  else
    echo "exit status $1"
  fi
}

# stop_hung NAME HOME: keeps the stacks of the program still running, then kills it.
stop_hung() {
  stacks "$running" "$2/stacks.txt"
  kill -KILL "$running" 2>/dev/null || true
  wait "$running" 2>/dev/null || true
  running=
  echo "    stacks of every thread: $2/stacks.txt"
  show_report "$2/stderr.txt"
}

# main_window PID: the program's main window, when it is shown.
main_window() {
  xdotool search --onlyvisible --pid "$1" --name '^Tarvelo' 2>/dev/null | head -1
}

# press PID KEYS...: gives the main window of PID the keyboard focus and, once
# the X server says that window holds it, presses KEYS there. Fails, pressing
# nothing, while the window is not shown or does not take the focus. The window
# is looked up each time: a native window may be made anew while it starts.
press() {
  local pid=$1 window
  shift
  window=$(main_window "$pid")
  [ -n "$window" ] || return 1
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || return 1
  [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$window" ] || return 1
  xdotool key --clearmodifiers "$@" >/dev/null 2>&1
}

# one_quit NAME QUIT(sigterm|ctrlq|sigterm-twice) PENDING(none|restored|navigation|copy)
one_quit() {
  local name=$1 quit=$2 pending=$3
  # What a failed case left running goes first.
  if [ -n "$running" ]; then
    kill -KILL "$running" 2>/dev/null || true
    wait "$running" 2>/dev/null || true
    running=
  fi
  local home="$scratch/$name"
  mkdir -p "$home/config/tarvelo" "$home/cache" "$home/data" "$home/run"
  chmod 700 "$home/run"
  # A tab whose place is gone checks whether it is an archive, before any quit.
  local left="\"$scratch/places/empty\", \"$scratch/places/gone\", \"$scratch/places/one\", \"$scratch/places/two\""
  [ "$pending" = restored ] && left="\"$held/restored-tab\", $left"
  local right="\"$scratch/places/three\""
  if [ "$pending" = copy ]; then
    left="\"$scratch/places/copy-from\""
    right="\"$scratch/places/copy-to\""
    rm -rf "$scratch/places/copy-to"/*
  fi
  cat >"$home/config/tarvelo/tarvelo.json" <<JSON
{
    "LeftTabs": [$left],
    "LeftTab": 0,
    "RightTabs": [$right],
    "RightTab": 0,
    "UpdateCheck": false
}
JSON
  chmod 600 "$home/config/tarvelo/tarvelo.json"
  local note="$home/held.txt"
  local log="$home/stderr.txt"
  (
    cd "$scratch/places"
    export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
      XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home"
    exec env LD_PRELOAD="$asan_runtime $shim" HELD_PREFIX="$held" HELD_NOTE="$note" \
      HELD_STACKS="$home/stacks.txt" "$tarvelo" 2>"$log" >/dev/null
  ) &
  running=$!
  local shown_by=$((SECONDS + 120))
  until [ -n "$(main_window "$running")" ]; do
    if ! kill -0 "$running" 2>/dev/null; then
      local status=0
      wait "$running" || status=$?
      running=
      echo "$status" >"$home/status.txt"
      echo "FAIL: $name: ended before its window showed, $(ended "$status")"
      [ -s "$home/stacks.txt" ] && echo "    stacks of every thread: $home/stacks.txt"
      show_report "$log"
      return 1
    fi
    if [ "$SECONDS" -ge "$shown_by" ]; then
      echo "FAIL: $name: no window within 120 s"
      stop_hung "$name" "$home"
      return 1
    fi
    sleep 0.1
  done
  if [ "$pending" = navigation ]; then
    # The address bar (Ctrl+L) takes the place: the pane checks it. A window
    # still starting drops keys, so the keys go again until the check is held.
    local until=$((SECONDS + 60))
    until [ -s "$note" ] || [ "$SECONDS" -ge "$until" ]; do
      press "$running" ctrl+l && xdotool type --delay 5 "$held/navigation" && xdotool key Return || sleep 0.2
      local again=$((SECONDS + 5))
      while [ ! -s "$note" ] && [ "$SECONDS" -lt "$again" ]; do sleep 0.1; done
    done
  fi
  if [ "$pending" = copy ]; then
    # Every item of the left side goes to the right one; the copy is under
    # way once its part file grows there.
    local until=$((SECONDS + 60))
    until [ -n "$(ls -A "$scratch/places/copy-to")" ] || [ "$SECONDS" -ge "$until" ]; do
      press "$running" ctrl+a F5 || sleep 0.2
      local again=$((SECONDS + 5))
      while [ -z "$(ls -A "$scratch/places/copy-to")" ] && [ "$SECONDS" -lt "$again" ]; do sleep 0.1; done
    done
    if [ -z "$(ls -A "$scratch/places/copy-to")" ]; then
      echo "FAIL: $name: the copy did not start within 60 s"
      stop_hung "$name" "$home"
      return 1
    fi
  elif [ "$pending" != none ]; then
    if ! wait_for 60 "$name: a status check is pending" test -s "$note"; then
      stop_hung "$name" "$home"
      return 1
    fi
  fi
  local status=0 until=$((SECONDS + 60)) next=0 quit_at=$EPOCHREALTIME
  [ "$quit" = sigterm ] && kill -TERM "$running"
  if [ "$quit" = sigterm-twice ]; then
    # The first asks about the running copy in a window of its own; the
    # second, with that question open, quits.
    kill -TERM "$running"
    if ! wait_for 30 "$name: the question about the copy opened" windows_at_least "$running" 2; then
      stop_hung "$name" "$home"
      return 1
    fi
    kill -TERM "$running"
  fi
  local pressed=0
  while kill -0 "$running" 2>/dev/null && [ "$SECONDS" -lt "$until" ]; do
    # Ctrl+Q goes only to the main window once it holds the focus; it is
    # pressed again every 5 s, as a user would, until the program ends.
    if [ "$quit" = ctrlq ] && [ "$SECONDS" -ge "$next" ]; then
      if press "$running" ctrl+q; then
        pressed=$((pressed + 1))
        next=$((SECONDS + 5))
      fi
    fi
    sleep 0.1
  done
  if kill -0 "$running" 2>/dev/null; then
    local how=
    [ "$quit" = ctrlq ] && how=" (Ctrl+Q pressed $pressed times on the focused main window)"
    echo "FAIL: $name: still running 60 s after the quit$how"
    stop_hung "$name" "$home"
    return 1
  fi
  local took
  took=$(awk -v a="$quit_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  wait "$running" || status=$?
  running=
  echo "$status" >"$home/status.txt"
  if grep -q 'other than the main' "$note" 2>/dev/null; then
    echo "FAIL: $name: the quit deadline ended the process ${took} s after the quit, before its own end"
    return 1
  fi
  if grep -Eq 'Sanitizer|runtime error' "$log" || [ "$status" -ne 0 ]; then
    echo "FAIL: $name: $(ended "$status")"
    [ -s "$home/stacks.txt" ] && echo "    stacks of every thread: $home/stacks.txt"
    show_report "$log"
    return 1
  fi
  local answered=
  grep -q answered "$note" 2>/dev/null && answered=", the held check answered during the exit"
  echo "ok: $name (exit status 0, no report$answered; ended ${took} s after the first quit)"
}

cases=(
  "restored-sigterm sigterm none"
  "restored-ctrlq ctrlq none"
  "pending-restore-sigterm sigterm restored"
  "pending-restore-ctrlq ctrlq restored"
  "pending-navigation-sigterm sigterm navigation"
  "pending-navigation-ctrlq ctrlq navigation"
  "copy-sigterm-twice sigterm-twice copy"
)
failed=0
runs=0
for round in $(seq "${ROUNDS:-1}"); do
  for c in "${cases[@]}"; do
    read -r name quit pending <<<"$c"
    if [ -n "${CASES:-}" ] && [[ " $CASES " != *" $name "* ]]; then continue; fi
    [ "${ROUNDS:-1}" -gt 1 ] && name="$name-$round"
    runs=$((runs + 1))
    one_quit "$name" "$quit" "$pending" || { failed=$((failed + 1)); keep=1; }
  done
done
[ "$failed" -eq 0 ] || { echo "sanitized quit: FAILED ($failed of $runs case runs)"; exit 1; }
echo "sanitized quit: every quit ended with status 0 and no sanitizer report"

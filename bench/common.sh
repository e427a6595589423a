# Shell functions shared by the bench scripts; source it after setting `top`.

# make_pane_folder DIR: once, a folder of 100,000 files of four kinds and
# sizes 0 to 300 bytes; a ".complete" mark makes later runs reuse it.
make_pane_folder() {
  local dir=$1
  [ -f "$dir/.complete" ] && return
  rm -rf "$dir"
  python3 - "$dir" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for i in range(100000):
    fd = os.open(os.path.join(root, f"file{i}.{('txt', 'jpg', 'pdf', 'dat')[i % 4]}"), os.O_WRONLY | os.O_CREAT, 0o644)
    os.write(fd, b"x" * (i % 301))
    os.close(fd)
open(os.path.join(root, ".complete"), "w").close()
PY
}

# build_probe: sets `probe` to the window probe, built when missing or older than its source.
build_probe() {
  probe="$top/build/bench/window_probe"
  mkdir -p "$(dirname "$probe")"
  if [ ! -x "$probe" ] || [ "$top/bench/window_probe.c" -nt "$probe" ]; then
    cc -O2 -o "$probe" "$top/bench/window_probe.c" -lX11 -lpthread
  fi
}

# start_bus: a session bus of its own for one program start, outside the
# timing; exports DBUS_SESSION_BUS_ADDRESS and sets `bus_pid`, which stop_bus ends.
start_bus() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 <<<"$out")
  bus_pid=$(tail -1 <<<"$out")
}
stop_bus() {
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
  bus_pid=
  unset DBUS_SESSION_BUS_ADDRESS
}

# start_display SCRATCH: starts Xvfb on a free display (its log in SCRATCH),
# exports DISPLAY and sets `xvfb` to its process id; the caller stops it.
start_display() {
  local scratch=$1
  exec 3>"$scratch/display"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  exec 3>&-
  export DISPLAY=":$(head -1 "$scratch/display")"
}

# make_huge_folder DIR N: once, a folder of N empty files of six kinds, with
# names of 12 to 24 bytes; a ".complete" mark makes later runs reuse it.
make_huge_folder() {
  local dir=$1 count=$2
  [ -f "$dir/.complete" ] && return
  rm -rf "$dir"
  python3 - "$dir" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
kinds = ("txt", "jpg", "pdf", "dat", "c", "png")
stems = ("report", "photo", "IMG_", "notes-", "a", "Scan ")
for i in range(count):
    name = f"{stems[i % 6]}{i:07d}.{kinds[(i // 6) % 6]}"
    os.close(os.open(os.path.join(root, name), os.O_WRONLY | os.O_CREAT, 0o644))
open(os.path.join(root, ".complete"), "w").close()
PY
}

# remove_home HOME: removes one run's home folder. A file manager may have
# started gvfs there, whose FUSE mount in the runtime folder is let go first.
remove_home() {
  local home=$1 mount
  for mount in "$home"/runtime/gvfs "$home"/runtime/doc; do
    mountpoint -q "$mount" 2>/dev/null && { fusermount3 -uz "$mount" 2>/dev/null || fusermount -uz "$mount" 2>/dev/null || true; }
  done
  rm -rf "$home" 2>/dev/null || true
}

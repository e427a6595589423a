#!/usr/bin/env bash
# Serves a WebDAV share with lighttpd on a free local port and runs the mount
# test (its path is the first argument) inside a private D-Bus session where
# gvfs mounts the share and exposes it through FUSE. Exits 77 (skipped) with the
# reason when the machine cannot do that.
set -u
test_bin=$1
skip() { echo "SKIPPED: $*"; exit 77; }
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (dbus)"
[ -x /usr/libexec/gvfsd ] || skip "gvfs is not installed (gvfs, gvfs-backends)"
[ -x /usr/libexec/gvfsd-dav ] || skip "gvfs has no WebDAV backend (gvfs-backends)"
[ -x /usr/libexec/gvfsd-fuse ] || skip "gvfs cannot expose mounts as files (gvfs-fuse)"
[ -x /usr/sbin/lighttpd ] && [ -f /usr/lib/lighttpd/mod_webdav.so ] || skip "no WebDAV server (lighttpd, lighttpd-mod-webdav)"
[ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "this user cannot open /dev/fuse"

work=$(mktemp -d /tmp/tarvelo-mount-XXXXXX)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  fusermount3 -u -z "$work/run/gvfs" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/share" "$work/run"
chmod 700 "$work/run"
echo hello > "$work/share/hello.txt"
mkdir -p "$work/share/My Share/Sub Folder"
echo deep > "$work/share/My Share/Sub Folder/deep file.txt"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/lighttpd.conf" <<CONF
server.document-root = "$work/share"
server.port = $port
server.bind = "127.0.0.1"
server.modules = ("mod_webdav")
webdav.activate = "enable"
CONF
/usr/sbin/lighttpd -D -f "$work/lighttpd.conf" >"$work/server.log" 2>&1 &
server=$!
# The server takes its time to answer on a busy machine: the test starts once it
# does, and the script stops with the server's log if it never does (or quits).
up=
for _ in $(seq 1200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { up=1; break; }
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ -n "$up" ] || { echo "the WebDAV server did not answer on port $port"; cat "$work/server.log"; exit 1; }
XDG_RUNTIME_DIR="$work/run" TARVELO_DAV_URL="webdav://127.0.0.1:$port/" \
  dbus-run-session -- "$test_bin" --gtest_filter='RealMount.*'

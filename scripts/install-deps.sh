#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing,
# and the French locale the tests format numbers under. Uses sudo when not root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi

mapfile -t wanted < <(grep -Ev '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # The WebDAV server is here only for a test that starts it on a free local
  # port; installing it must not leave a web server running on port 80. While
  # the packages install, a policy-rc.d refuses to start it as a service (only
  # when the machine has no policy-rc.d of its own), and systemd does not keep
  # it enabled.
  policy=/usr/sbin/policy-rc.d
  own_policy=
  if [[ " ${missing[*]} " == *" lighttpd "* ]] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\ncase "$1" in lighttpd) exit 101 ;; esac\nexit 0\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    own_policy=1
  fi
  "${as_root[@]}" apt-get update -qq
  status=0
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
  if [ -n "$own_policy" ]; then "${as_root[@]}" rm -f "$policy"; fi
  if [[ " ${missing[*]} " == *" lighttpd "* ]] && [ -d /run/systemd/system ]; then
    "${as_root[@]}" systemctl disable --now lighttpd >/dev/null 2>&1 || true
  fi
  [ "$status" -eq 0 ] || exit "$status"
fi

if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  echo "Generating the fr_FR.UTF-8 locale"
  "${as_root[@]}" sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  "${as_root[@]}" locale-gen >/dev/null
fi

#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarvelo (arguments are passed on).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh"
"$here/build.sh"
exec "$here/../build/tarvelo" "$@"

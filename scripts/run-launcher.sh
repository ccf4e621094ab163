#!/usr/bin/env bash
# Installs what is needed, builds, and runs the launcher. Without a DISPLAY it runs on
# a private Xvfb display. Arguments are passed to the launcher.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
launcher="${BUILD_DIR:-$top/build}/launcher"
if [ -z "${DISPLAY:-}" ]; then
  exec bash "$top/scripts/xvfb.sh" "$launcher" "$@"
fi
exec "$launcher" "$@"

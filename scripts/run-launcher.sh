#!/usr/bin/env bash
# Installs what is needed, builds, and runs the launcher. Without a DISPLAY it runs on a
# private Xvfb display. Arguments are passed to the launcher (e.g. -v for the updater's
# detail lines, -b for beta-test mode).
#
# By default it runs against the demo update server (scripts/demo-server.sh): nginx serves
# two sample client images and their file list on port 80 of the launcher's update host,
# inside a private network namespace, so nothing outside this machine is contacted. The
# launcher starts in a fresh demo home (build/demo-home), shows its window, downloads the
# newest sample image and boots it; the image prints its arguments and exits.
# DEMO=0 runs the launcher with the HOME of the user it runs as against the real update
# server instead. Needs root; asks for it through sudo when run as another user.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/as-root.sh"
as_root "$@"
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build="${BUILD_DIR:-$top/build}"
launcher="$build/launcher"

if [ "${DEMO:-1}" = 0 ]; then
  if [ -z "${DISPLAY:-}" ]; then
    exec bash "$top/scripts/xvfb.sh" "$launcher" "$@"
  fi
  exec "$launcher" "$@"
fi

export HOME="$build/demo-home"
site="$build/demo-site"
rm -rf "$HOME" "$site"
mkdir -p "$HOME"
bash "$top/scripts/demo-server.sh" site "$site"
chmod -R a+rX "$site"
echo "Demo home: $HOME (debug log: $HOME/.Quorvane/pellix_launcher_log.txt)"
echo "Demo update server files: $site"

# A display reached through a socket file (":N") stays reachable inside the private network
# namespace; any other kind is replaced by a private Xvfb display.
run=("$launcher" "$@")
if [[ ! "${DISPLAY:-}" =~ ^:[0-9]+(\.[0-9]+)?$ ]]; then
  run=(bash "$top/scripts/xvfb.sh" "${run[@]}")
  unset DISPLAY
fi
set +e
bash "$top/scripts/demo-server.sh" run "$site" "${run[@]}"
rc=$?
set -e
echo "Launcher ended with code $rc. Its log:"
cat "$HOME/.Quorvane/pellix_launcher_log.txt" 2>/dev/null || true
exit "$rc"

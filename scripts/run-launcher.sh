#!/usr/bin/env bash
# Installs what is needed, builds, and runs the launcher. Without a DISPLAY it runs on a
# private Xvfb display. Arguments are passed to the launcher.
#
# By default it runs in a demo home (build/demo-home, made afresh) that holds one sample client
# image listed in the local manifest: the launcher shows its window, and after a second boots
# the image, which prints its arguments. Until the updater's network side is built the image is
# placed there by this script instead of being downloaded.
# DEMO=0 runs the launcher with your own HOME instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build="${BUILD_DIR:-$top/build}"
launcher="$build/launcher"

if [ "${DEMO:-1}" != 0 ]; then
  export HOME="$build/demo-home"
  rm -rf "$HOME"
  exe="$HOME/.Quorvane/executables"
  mkdir -p "$exe"
  chmod 700 "$HOME/.Quorvane"
  image=client_demo_1.0
  cat > "$exe/$image" <<'IMAGE'
#!/bin/sh
echo "Sample client image '$(basename "$0")' booted with the arguments: $*"
IMAGE
  size=$(stat -c %s "$exe/$image")
  hash=$(sha1sum "$exe/$image" | cut -c1-40)
  {
    echo "# This is an automatically generated file - do not modify"
    echo "# It contains a list of the files currently managed by the"
    echo "# updater.  Changing or deleting it may cause your next"
    echo "# update to download far more things than it needs."
    echo
    printf '%s %10d %s\n' "$hash" "$size" "$image"
  } > "$exe/update_manifest.lst"
  echo "Demo home: $HOME (debug log: $HOME/.Quorvane/pellix_launcher_log.txt)"
fi

if [ -z "${DISPLAY:-}" ]; then
  exec bash "$top/scripts/xvfb.sh" "$launcher" "$@"
fi
exec "$launcher" "$@"

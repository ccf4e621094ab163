#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $BUILD_DIR); arguments go to the
# configure step (e.g. -DVELK_SANITIZE=ON). Exits with the status of the step that failed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# The progress lines are left out; the filter itself never fails (no line left is fine), so
# with pipefail the pipeline's status is the build's.
cmake --build "$build" -j"$(nproc)" -- --no-print-directory | { grep -Ev '^\[ *[0-9]+%\]' || true; }

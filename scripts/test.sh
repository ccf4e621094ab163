#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (scripts/ctest.sh: no selection may
# match nothing, no test may be skipped). Arguments go to ctest (e.g. -R REGEX).
# Needs root; asks for it through sudo when run as another user.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/as-root.sh"
as_root "$@"
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
bash "$top/scripts/ctest.sh" "${BUILD_DIR:-$top/build}" -j"$(nproc)" "$@"

#!/usr/bin/env bash
# Runs the tests of a build folder with the project's rules:
#   bash scripts/ctest.sh BUILD_FOLDER [CTEST-ARGUMENTS...]   (e.g. -j8, -R REGEX, -L gui)
# A selection that matches no test is an error (--no-tests=error), so a renamed test cannot
# drop out of a run unnoticed. Run as root, every test must run: root has everything that a
# test may lack elsewhere (namespaces, mounts; install-deps.sh brings the tools), so a test
# that CTest reports as skipped fails the run, and the end of its output says why it skipped.
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: ctest.sh BUILD_FOLDER [CTEST-ARGUMENTS...]" >&2
  exit 2
fi
build=$1
shift
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
ctest --test-dir "$build" --output-on-failure --no-tests=error "$@" | tee "$summary"
rc=${PIPESTATUS[0]}

# CTest lists the tests that did not run at the end: "  N - NAME (Skipped)".
mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$summary")
if [ "$(id -u)" -eq 0 ] && [ ${#skipped[@]} -gt 0 ]; then
  for name in "${skipped[@]}"; do
    echo "--- $name was skipped; the end of its output:"
    sed -n "/^[0-9]*\/[0-9]* Test: $name\$/,/^<end of output>\$/p" \
      "$build/Testing/Temporary/LastTest.log" | sed '/^<end of output>$/d' | tail -n 15
  done
  echo "ctest.sh: ${#skipped[@]} test(s) skipped; run as root, every test must run" >&2
  [ "$rc" -ne 0 ] || rc=1
fi
exit "$rc"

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
# GoogleTest's own settings (a filter, a repeat count, a shard, GTEST_* and TESTBRIDGE_*)
# would make the programs run some of their tests or none: refused, so that a run never
# passes on a part of the tests. (Each test's guard, tests/support/run_test.sh, clears them
# as well.)
source "$(cd "$(dirname "$0")/.." && pwd)/tests/support/gtest_settings.sh"
settings=$(gtest_settings | paste -sd' ')
if [ -n "$settings" ]; then
  echo "ctest.sh: GoogleTest settings in the environment ($settings): unset them; every test program runs every test it has (run a program by hand to choose its tests)" >&2
  exit 2
fi
summary=$(mktemp)
started=$(mktemp)  # older than anything that this run writes
trap 'rm -f "$summary" "$started"' EXIT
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

# What the suppressions (tests/support/*.supp) hid, per test and rule, from the counts that
# the sanitizers print at each program's exit when a rule matched (print_suppressions=1):
# for the tests that passed too, whose output is not shown otherwise.
log="$build/Testing/Temporary/LastTest.log"
if [ "$log" -nt "$started" ] &&
  grep -qE '^Suppressions used:$|^ThreadSanitizer: Matched [0-9]+ suppressions' "$log"; then
  echo "=== sanitizer reports hidden by the suppressions, per test and rule ==="
  awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0; lsan = tsan = 0; next }
    /^Suppressions used:$/ { lsan = 1; next }
    lsan && /^ +count +bytes +template$/ { next }
    lsan && NF == 3 && $1 ~ /^[0-9]+$/ {
      key = test SUBSEP "leak:" $3; n[key] += $1; bytes[key] += $2; runs[key]++; next }
    lsan { lsan = 0 }
    /^ThreadSanitizer: Matched [0-9]+ suppressions/ { tsan = 1; next }
    tsan && NF == 2 && $1 ~ /^[0-9]+$/ { key = test SUBSEP $2; n[key] += $1; runs[key]++; next }
    tsan { tsan = 0 }
    END {
      for (key in n) {
        split(key, part, SUBSEP)
        what = (key in bytes) ? sprintf("%d leaks, %d bytes", n[key], bytes[key]) \
                              : sprintf("%d reports", n[key])
        printf "%-44s %-24s %s, in %d program run(s)\n", part[1], part[2], what, runs[key]
      }
    }' "$log" | sort
fi
exit "$rc"

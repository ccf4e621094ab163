#!/usr/bin/env bash
# The GoogleTest programs' run, judged as CTest runs them (run_test.sh, then gtest_program.sh):
# a program that ends before its test run is complete fails, whatever its exit code, and
# its message says so; so does a run that ends in another process than the one that started
# it (a fork that returned into the run), whichever of the two ends first, and a program
# that runs no test. GoogleTest settings inherited from the environment (a filter, also the
# test bridge's, a repeat count of 0, a shard) are cleared: every test runs. A complete run
# keeps its own code.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
guard="$SOURCE_DIR/tests/support/run_test.sh"
wrapper="$SOURCE_DIR/tests/support/gtest_program.sh"
probe="$BUILD_DIR/tests/gtest_early_exit_probe"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# run [VAR=VALUE...] [PROGRAM]: the probe (or PROGRAM) as CTest runs it, in a guard of its
# own; prints the exit code, the output in $out.
run() {
  local settings=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do settings+=("$1"); shift; done
  env "${settings[@]}" bash "$guard" bash "$wrapper" "${1:-$probe}" > "$out" 2>&1
  echo $?
}
tests_run() { grep -c '^\[       OK \]' "$out"; }

check "a complete run passes" "$(run)" 0
check "a complete run ran all three tests" "$(tests_run)" 3
for row in "0 1" "77 1" "3 3"; do
  set -- $row
  check "an exit with code $1 from the second test ends the run with $2" "$(run EARLY_EXIT_CODE=$1)" "$2"
  check "an exit with code $1 is named" \
    "$(grep -c "gtest_early_exit_probe ended with code $1 before its test run was complete" "$out")" 1
  check "an exit with code $1: the guard names the run not completed" \
    "$(grep -c 'FAIL - the test run of gtest_early_exit_probe (process [0-9]*) did not complete' "$out")" 1
done
# A failed test keeps GoogleTest's own code and no early-end message.
check "a failing test keeps its code" "$(run FAIL_THIRD=1)" 1
check "a failing test is no early end" "$(grep -c 'before its test\|did not complete' "$out")" 0
check "a program that never starts a run fails" "$(run true)" 1

# A fork that returns into the run while the process the test waits on ends with code 0:
# the child either completes the run in a process that did not start it, or is still in it
# when the command ends (and is killed); both fail, whichever ends first.
for order in child_late parent_late; do
  check "a fork that returned into the run ($order) fails" "$(run FORK_INTO_RUN=$order)" 1
  check "a fork that returned into the run ($order): named" \
    "$(grep -qE 'FAIL - (a test run of gtest_early_exit_probe ended in process [0-9]+, which had not started it|the test run of gtest_early_exit_probe \(process [0-9]+\) did not complete)' "$out" && echo named)" named
done

# Settings of the environment that would run fewer tests, or none, are cleared.
for setting in GTEST_FILTER=nomatch GTEST_REPEAT=0 "GTEST_TOTAL_SHARDS=50 GTEST_SHARD_INDEX=49" \
  GTEST_FILTER=-*second* TESTBRIDGE_TEST_ONLY=nomatch TESTBRIDGE_TEST_ONLY=-*second*; do
  check "with $setting: passes" "$(run $setting)" 0
  check "with $setting: all three tests ran" "$(tests_run)" 3
done
# A program that runs no test (its only one is disabled) fails.
check "a program with no test to run fails" "$(run "$BUILD_DIR/tests/gtest_no_test_probe")" 1
check "a program with no test to run: named" \
  "$(grep -c 'FAIL - gtest_no_test_probe (process [0-9]*) ran no test' "$out")" 1
finish_checks

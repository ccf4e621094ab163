#!/usr/bin/env bash
# gtest_program.sh, through which CTest runs every GoogleTest program: a program that ends
# before its test run is complete fails, whatever its exit code, and its message says so;
# a complete run keeps its own code.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
wrapper="$SOURCE_DIR/tests/support/gtest_program.sh"
probe="$BUILD_DIR/tests/gtest_early_exit_probe"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

run() { env "$@" bash "$wrapper" "$probe" > "$out" 2>&1; echo $?; }
check "a complete run passes" "$(run)" 0
check "a complete run ran all three tests" "$(grep -c '^\[       OK \]' "$out")" 3
for row in "0 1" "77 1" "3 3"; do
  set -- $row
  check "an exit with code $1 from the second test ends the run with $2" "$(run EARLY_EXIT_CODE=$1)" "$2"
  check "an exit with code $1 is named" \
    "$(grep -c "gtest_early_exit_probe ended with code $1 before its test run was complete" "$out")" 1
done
# A failed test keeps GoogleTest's own code and no early-end message.
check "a failing test keeps its code" "$(run FAIL_THIRD=1)" 1
check "a failing test is no early end" "$(grep -c 'before its test' "$out")" 0
check "a program that never starts a run fails" "$(bash "$wrapper" true > "$out" 2>&1; echo $?)" 1
finish_checks

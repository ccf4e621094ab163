#!/usr/bin/env bash
# Runs a GoogleTest program, with any wrappers before it (bash gtest_program.sh [WRAPPER...]
# PROGRAM), and fails it when it ended before its test run was complete. GoogleTest writes
# the file named by TEST_PREMATURE_EXIT_FILE as its run starts and removes it only when the
# run returns, so an exit from inside a test, with code 0 too, leaves the file behind. The
# file is made here before the start, so a program that ends before its run ever starts
# counts as ended early as well. A program that ends early with a failing code keeps it;
# one that ends early with 0 or with the skip code 77 fails with 1.
set -u
if [ $# -eq 0 ]; then
  echo "usage: gtest_program.sh [WRAPPER...] PROGRAM" >&2
  exit 2
fi
marker_dir=$(mktemp -d)
trap 'rm -rf "$marker_dir"' EXIT
export TEST_PREMATURE_EXIT_FILE="$marker_dir/run_not_complete"
: > "$TEST_PREMATURE_EXIT_FILE"
"$@"
rc=$?
if [ -e "$TEST_PREMATURE_EXIT_FILE" ]; then
  echo "gtest_program.sh: $(basename "${!#}") ended with code $rc before its test run was complete" >&2
  [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ] || rc=1
fi
exit "$rc"

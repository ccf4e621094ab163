#!/usr/bin/env bash
# Runs a toolkit test program (a GoogleTest program on support/wx_test_main.cpp), the
# program being the last argument: bash toolkit_program.sh [WRAPPER...] PROGRAM. When it
# could not reach its display before any of its tests ran (display_retry.sh), that start
# is tried once more; any other end is the program's own. Such a program ends that way
# with code 1, after the toolkit's "Unable to initialize GTK+" and its main's own line
# "cannot start the toolkit (no display?)"; any other code (a crash: 134, 139) is no
# display failure.
set -u
source "$(dirname "$0")/display_retry.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for try in 1 2; do
  "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  [ "$try" = 1 ] && display_unreachable "$rc" "$out" 1 &&
    grep -qF 'cannot start the toolkit (no display?)' "$out" && ! grep -q '^\[==========\] Running' "$out" ||
    exit "$rc"
  note_display_retry "the start of $(basename "${!#}")"
done

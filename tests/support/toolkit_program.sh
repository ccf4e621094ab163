#!/usr/bin/env bash
# Runs a toolkit test program (a GoogleTest program on support/wx_test_main.cpp), the
# program being the last argument: bash toolkit_program.sh [WRAPPER...] PROGRAM. When it
# could not reach its display before any of its tests ran (display_retry.sh), that start
# is tried once more; any other end is the program's own.
set -u
source "$(dirname "$0")/display_retry.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for try in 1 2; do
  "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  [ "$try" = 1 ] && display_unreachable "$rc" "$out" && ! grep -q '^\[==========\] Running' "$out" ||
    exit "$rc"
  note_display_retry "the start of $(basename "${!#}")"
done

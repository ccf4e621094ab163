#!/usr/bin/env bash
# Runs a program with calls made to fail by the LD_PRELOAD shim inject_fault.so (rules in
# tools/shim/inject_fault.cpp), without a tracer: a sanitizer build keeps its leak check on
# the error paths the faults reach.
#   bash inject_fault.sh [--may-not-fire] [-P GLOB]... RULE PROGRAM [ARGUMENTS...]
# Each -P adds a path glob (INJECT_FAULT_PATHS); without one the rule applies on any path.
# The program's children inherit the rule; give the paths so that it never fires there.
# The program is exec'ed: it keeps this script's process id, and its exit code is this
# script's.
#
# A fault that never fires tests nothing, so each run leaves an expectation in the test's
# guard folder (TEST_GUARD_DIR, tests/support/run_test.sh): a file inject.XXXXXX that
# describes the rule and the run, and the shim appends a line to inject.XXXXXX.fired each
# time the fault applies (INJECT_FAULT_RECORD). After the test the guard fails it when
# that record is missing or empty. --may-not-fire marks a rule that may or may not fire
# in a correct run (the caller says why): no expectation is left. Without an expectation
# (also in a run by hand) the record goes where the caller's INJECT_FAULT_RECORD says, if
# it set one.
set -u
usage() {
  echo "usage: inject_fault.sh [--may-not-fire] [-P GLOB]... RULE PROGRAM [ARGUMENTS...]" >&2
  exit 2
}
paths=""
may_not_fire=
while [ $# -gt 0 ]; do
  case $1 in
    --may-not-fire) may_not_fire=1; shift ;;
    -P)
      [ $# -ge 2 ] || usage
      paths="${paths:+$paths:}$2"
      shift 2
      ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] && [ -n "$1" ] || usage
rule=$1
shift

if [ -n "$may_not_fire" ]; then
  :
elif [ -n "${TEST_GUARD_DIR:-}" ]; then
  desc=$(mktemp -p "$TEST_GUARD_DIR" inject.XXXXXX) || exit 1
  printf '%s on %s, in: %s\n' "$rule" "${paths:-any path}" "$*" > "$desc" || exit 1
  export INJECT_FAULT_RECORD="$desc.fired"
else
  echo "inject_fault.sh: not in a test run (no TEST_GUARD_DIR): whether the fault $rule fires is not checked" >&2
fi
# The shim is loaded before the sanitizer's runtime, as the other test shims are.
export LD_PRELOAD="$TOOLS_DIR/inject_fault.so${LD_PRELOAD:+ $LD_PRELOAD}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export INJECT_FAULT="$rule" INJECT_FAULT_PATHS="$paths"
exec "$@"

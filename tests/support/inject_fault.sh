#!/usr/bin/env bash
# Runs a program with calls made to fail by the LD_PRELOAD shim inject_fault.so (rules in
# tools/shim/inject_fault.cpp), without a tracer: a sanitizer build keeps its leak check on
# the error paths the faults reach.
#   bash inject_fault.sh [-P GLOB]... RULE PROGRAM [ARGUMENTS...]
# Each -P adds a path glob (INJECT_FAULT_PATHS); without one the rule applies on any path.
# The program's children inherit the rule; give the paths so that it never fires there.
set -u
paths=""
while [ "${1:-}" = -P ]; do
  paths="${paths:+$paths:}$2"
  shift 2
done
rule=$1
shift
# The shim is loaded before the sanitizer's runtime, as the other test shims are.
export LD_PRELOAD="$TOOLS_DIR/inject_fault.so${LD_PRELOAD:+ $LD_PRELOAD}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export INJECT_FAULT="$rule" INJECT_FAULT_PATHS="$paths"
exec "$@"

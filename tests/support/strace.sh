#!/usr/bin/env bash
# strace for the tests: bash strace.sh STRACE-ARGUMENTS...
# LeakSanitizer cannot run under ptrace (it stops the process with a fatal error), so in a
# sanitizer build the leak check is off for the traced program and its children alone;
# every run of a test that is not traced keeps it. Failures that a test injects to see what
# the program then does come from tests/support/inject_fault.sh (an LD_PRELOAD shim, leak
# check on). What stays here is where the trace itself is the check, or a kill:
#  - traces read as the result: the order of syncs and renames (core_replacement_file,
#    updater_update_faults, launcher_update_disk_safety), the calls of the log
#    (core_debug_log), the socket calls (the socket checks, trace_launcher); each of these
#    programs makes the same calls in an untraced run of the same or another test;
#  - dry runs that find the call to kill at or to hold (trace_run), and the kills at a call
#    counted per thread (inject in update_test_lib.bash): a killed process has no leak
#    check anyway.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec strace "$@"

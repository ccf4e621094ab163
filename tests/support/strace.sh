#!/usr/bin/env bash
# strace for the tests: bash strace.sh STRACE-ARGUMENTS...
# LeakSanitizer cannot run under ptrace (it stops the process with a fatal error), so in a
# sanitizer build the leak check is off for the traced program and its children alone.
# No program's path runs only here: every scenario that a test traces also runs once
# untraced in the same test, from the same state and with the same arguments, its exit code
# and results checked, and that run is the one the leak check sees. Failures that a test
# injects to see what the program then does come from tests/support/inject_fault.sh (an
# LD_PRELOAD shim, leak check on). What stays here is where the trace itself is the check,
# or a kill:
#  - traces read as the result: the order of syncs and renames (core_replacement_file,
#    updater_update_faults, launcher_update_disk_safety through trace_launcher), the
#    calls of the log (core_debug_log);
#  - dry runs that find the call to kill at or to hold (trace_run, which makes the same run
#    untraced first), and the kills at a call counted per thread (inject in
#    update_test_lib.bash): a killed process has no leak check anyway.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec strace "$@"

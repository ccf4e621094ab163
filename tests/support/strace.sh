#!/usr/bin/env bash
# strace for the tests: bash strace.sh STRACE-ARGUMENTS...
# LeakSanitizer cannot run under ptrace (it stops the process with a fatal error), so in a
# sanitizer build the leak check is off for the traced program and its children alone;
# every run of a test that is not traced keeps it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
exec strace "$@"

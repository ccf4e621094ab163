#!/usr/bin/env bash
# The debug log as a process sees it: files, modes, standard output, write(2) calls.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"  # for exits; check is this test's own
probe="$TOOLS_DIR/log_probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"
    failures=$((failures + 1)); fi
}
failed() { failures=$((failures + 1)); }
# ok COMMAND...: runs COMMAND (the probe, or strace running it), which must end with code 0:
# another code (a crash; in a sanitizer build a report) fails the test, and is printed where
# the output goes, so that a check of captured output fails too. Output captured with $(...)
# comes from "exits 0 ... || failed" instead: the count of a subshell is lost.
ok() { exits 0 "$@" || failed; }

# untraced_then_traced SCENARIO STRACE-OPTION...: runs the function SCENARIO twice, with the
# same arguments and result checks: untraced (via empty, how=untraced), then under strace.sh
# with the options given, the trace in $work/trace (via, how=traced). SCENARIO runs the probe
# as "${via[@]}" "$probe" ...; the checks of the trace follow the call. strace.sh turns the
# leak check off, so in a sanitizer build the untraced run is the one that is leak-checked.
via=()
untraced_then_traced() {
  local scenario=$1
  shift
  how=untraced via=()
  "$scenario"
  how=traced via=(bash "$SOURCE_DIR/tests/support/strace.sh" -f -qq -o "$work/trace" "$@")
  "$scenario"
}

# First message creates the file with mode 644 and holds exactly that message; a second run appends.
log="$work/first.txt"
ok "$probe" message "$log" hello
check "file holds the message" $'hello' "$(cat "$log")"
check "mode 644" 644 "$(stat -c %a "$log")"
ok "$probe" message "$log" again
check "second run appends" $'hello\nagain' "$(cat "$log")"

# One write(2) per message: three messages, three writes on the log's descriptor.
log="$work/strace.txt"
three_messages() {
  rm -f "$log"
  ok "${via[@]}" "$probe" message "$log" one two three
  check "three messages ($how)" $'one\ntwo\nthree' "$(cat "$log")"
}
untraced_then_traced three_messages -e trace=openat,write
fd=$(grep -F "\"$log\"" "$work/trace" | grep -oE '= [0-9]+$' | tail -n1 | cut -c3-)
check "one write per message" 3 \
  "$(awk -v path="\"$log\"" -v call="write($fd, " 'index($0, path) { opened = 1; next } opened && index($0, call)' "$work/trace" | wc -l)"

# A message of 20000 characters is cut to 10239.
log="$work/long.txt"
ok "$probe" long "$log"
check "long message cut" 10239 "$(stat -c %s "$log")"

# Two threads, 10000 lines each: 20000 whole lines.
log="$work/threads.txt"
ok "$probe" threads "$log"
check "whole lines from two threads" 20000 \
  "$(grep -cE '^thread [AB] line [0-9]{5} end$' "$log")"
check "no other lines" 20000 "$(wc -l < "$log")"

# Missing directory: one open attempt, messages dropped, the failed flag; naming again retries.
missing_dir() {
  rm -f "$work/renamed.txt"
  ok "${via[@]}" "$probe" missing_dir "$work/no/such/log" "$work/renamed.txt" > "$work/out"
  check "failed flag ($how)" "failed=1 open=0" "$(cat "$work/out")"
  check "renaming allows a new attempt ($how)" "after renaming" "$(cat "$work/renamed.txt")"
}
untraced_then_traced missing_dir -e trace=openat
check "one attempt on the missing path" 1 "$(grep -cF "$work/no/such/log" "$work/trace")"

# No name at all: standard output; naming afterwards is refused, and the refusal goes there too.
out=$(exits 0 "$probe" stdout) || failed
check "stdout log" $'to standard output\nError in velk_client_set_debug_logfile_name(), logfile already open.' "$out"
check "nothing named" no "$( [ -e /tmp/never-used-by-log-probe ] && echo yes || echo no)"

# Only an auto-open name: /tmp/NAME; a symbolic link planted there is refused.
name="velk_autoopen_$$_$RANDOM"
out=$(exits 0 "$probe" autoopen "$name") || failed
check "auto-open path" "path=/tmp/$name open=1" "$out"
check "auto-open file" "auto-opened" "$(cat "/tmp/$name")"
rm -f "/tmp/$name"
ln -s "$work/victim" "/tmp/$name"
out=$(exits 0 "$probe" autoopen "$name") || failed
check "planted link refused" "path=/tmp/$name open=0" "$out"
check "link target untouched" no "$( [ -e "$work/victim" ] && echo yes || echo no)"
rm -f "/tmp/$name"

# Closing a closed log is refused and changes nothing (its report opens the named file);
# after a real close the next message goes to standard output.
out=$(exits 0 "$probe" close "$work/close.txt") || failed
check "close: file part" $'Error in velk_client_debug_logfile_close(), no logfile open.\nin the file' \
  "$(cat "$work/close.txt")"
check "close: stdout part" "after close" "$out"

# Standard input closed: the log gets descriptor 0, an ordinary open.
ok "$probe" message "$work/fd0.txt" "on descriptor zero" 0<&-
check "descriptor 0" "on descriptor zero" "$(cat "$work/fd0.txt")"

# Failing writes: one report until a write succeeds, then again.
log="$work/rearm.txt"
ok "$probe" rearm "$log" /dev/full
check "write failure reported once per failure run" \
  $'Error in velk_signal_safe_logfile::write(), write failed.\nsucceeds\nError in velk_signal_safe_logfile::write(), write failed.' \
  "$(cat "$log")"

# The global log on /dev/full: the failing message and exactly one report attempt, nothing more.
full_device() { ok "${via[@]}" "$probe" message /dev/full m1 m2 m3; }
untraced_then_traced full_device -s 200 -e trace=write
check "one report attempt on /dev/full" 1 "$(grep -c 'write failed' "$work/trace")"
check "every message attempted" 3 "$(grep -cE 'write\([0-9]+, "m[123]' "$work/trace")"

# Recursion limit: depth 25 is still written, its own report and depth 26 are refused.
log="$work/recursion.txt"
ok "$probe" recursion "$log"
check "recursion limit" $'opened\ndepth 24 is written\ndepth 25 is written, its report is refused\nback to normal' "$(cat "$log")"

# Decimal text without stdio.
for v in -2147483648 0 -7 123; do
  rm -f "$work/int.txt"
  ok "$probe" write_int "$work/int.txt" "$v"
  check "write_int $v" "$v" "$(cat "$work/int.txt")"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }

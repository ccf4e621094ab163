#!/usr/bin/env bash
# The guard around every test (tests/support/run_test.sh) reads its findings after the
# test, from a folder of its own, so that nothing a test does with exit codes, output or
# retries can hide them: a sanitizer report of any process (also one whose standard error
# was dropped, or whose exit code was ignored), a finding that a guard inside the test
# left, a process that outlived the test, an injected fault that never fired. Each fails
# the run and is named; a skip (77) with a finding fails too; a failing code stays. The
# counts of suppressed reports alone are no finding and are shown.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
guard="$SOURCE_DIR/tests/support/run_test.sh"
probe="$BUILD_DIR/tests/sanitizer_report_probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$(id -u)" -ne 0 ]; then
  echo "skip - needs root for a private process namespace"
  exit 77
fi

# run SCRIPT: runs the shell script SCRIPT under a guard of its own; prints the guard's exit
# code, its output in $work/out.
run() {
  bash "$guard" bash -c "$1" > "$work/out" 2>&1
  echo $?
}
named() { grep -c -- "$1" "$work/out"; }

# --- Each row: the guarded script | expected exit code | a line of the output (a grep -e
# pattern) that names the finding, or "-" for a run without a finding. A script that leaves
# a process behind ends once that process runs its program, so that it is named by it.
while IFS='|' read -r label script code pattern; do
  check "$label: exit code" "$(run "$script")" "$code"
  if [ "$pattern" = - ]; then
    check "$label: no finding" "$(named 'run_test.sh: FAIL')" 0
  else
    check "$label: named" "$(named "$pattern")" 1
  fi
done <<'CASES'
clean|echo fine|0|-
a failing code stays|exit 3|3|-
a finding of a guard inside, output and code dropped|(f=$(mktemp -p "$TEST_GUARD_DIR" finding.XXXXXX); echo "a guard found this" > "$f") > /dev/null 2>&1; true|1|^run_test.sh: FAIL - a guard found this$
a finding, then exit code 77|f=$(mktemp -p "$TEST_GUARD_DIR" finding.XXXXXX); echo found > "$f"; exit 77|1|^run_test.sh: FAIL - found$
a finding, then a failing code|f=$(mktemp -p "$TEST_GUARD_DIR" finding.XXXXXX); echo found > "$f"; exit 4|4|^run_test.sh: FAIL - found$
a report in a sanitizer's file|printf '==7==ERROR: AddressSanitizer: heap-use-after-free\n' > "$TEST_GUARD_DIR/sanitizer.client.7"|1|^run_test.sh: FAIL - a sanitizer report from client (process 7):$
suppressed counts alone|printf '%s\n' ----- 'Suppressions used:' '  count      bytes template' '      3        120 libexample.so' ----- > "$TEST_GUARD_DIR/sanitizer.client.8"; printf '%s\n' 'ThreadSanitizer: Matched 5 suppressions (pid=9):' '5 race:libglib-2.0.so' > "$TEST_GUARD_DIR/sanitizer.client.9"|0|^5 race:libglib-2.0.so$
a process left in the background|sleep 600 & until pgrep -fx "sleep 600"; do sleep 0.01; done|1|^run_test.sh: FAIL - in_own_network.sh: 1 process(es) outlived the command and were killed: [0-9]* (sleep 600)
a process that detached itself|setsid -f sleep 601 < /dev/null > /dev/null 2>&1; until pgrep -fx "sleep 601"; do sleep 0.01; done|1|^run_test.sh: FAIL - in_own_network.sh: 1 process(es) outlived the command and were killed: [0-9]* (sleep 601)
a double fork|( ( exec sleep 602 ) & ) ; until pgrep -fx "sleep 602"; do sleep 0.01; done|1|^run_test.sh: FAIL - in_own_network.sh: 1 process(es) outlived the command and were killed: [0-9]* (sleep 602)
an injected fault that fired|echo "fsync:error=EIO on *" > "$TEST_GUARD_DIR/inject.a"; echo "9 fsync /x" > "$TEST_GUARD_DIR/inject.a.fired"|0|-
an injected fault that never fired|echo "fsync:error=EIO on /nowhere/*" > "$TEST_GUARD_DIR/inject.b"|1|^run_test.sh: FAIL - an injected fault never fired: fsync:error=EIO on /nowhere/\*$
CASES

# --- The guard folder is the test's own, outside /tmp, and open to a program run as another
# user; it is gone after the run.
# (Read once the guard has ended, so that its clean-up is over.)
read -r folder mode <<< "$(bash "$guard" bash -c 'echo "$TEST_GUARD_DIR $(stat -c %a "$TEST_GUARD_DIR")"')"
check "the folder: outside /tmp, mode 1777" "$(case $folder in /tmp/*) echo "under /tmp" ;; *) echo outside ;; esac) $mode" "outside 1777"
check "the folder: removed after the run" "$([ -e "$folder" ] && echo left || echo gone)" gone
check "the folder: nested guards have folders of their own" \
  "$(bash "$guard" bash -c 'outer=$TEST_GUARD_DIR; bash "$0" bash -c "[ \"\$TEST_GUARD_DIR\" != \"$outer\" ] && echo own"' "$guard")" own
check "a program run as nobody leaves a finding" \
  "$(run 'setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "f=\$(mktemp -p \"\$TEST_GUARD_DIR\" finding.XXXXXX) && echo by nobody > \"\$f\""')" 1

# --- A real sanitizer report, from a process whose standard error is dropped and whose exit
# code is ignored, in the sanitizer builds.
case ${VELK_SANITIZER:-} in
  address) what=leak report='ERROR: LeakSanitizer: detected memory leaks' ;;
  thread) what=race report='WARNING: ThreadSanitizer: data race' ;;
  *) what="" ;;
esac
if [ -n "$what" ]; then
  check "a real $what report, standard error dropped: exit code" \
    "$(run "'$probe' $what 2> /dev/null; true")" 1
  check "a real $what report: named" "$(named "^run_test.sh: FAIL - a sanitizer report from sanitizer_report_probe (process [0-9]*):$")" 1
  check "a real $what report: shown" "$(named "$report")" 1
else
  echo "note: a plain build; the real sanitizer reports are checked in the sanitizer builds"
fi
finish_checks

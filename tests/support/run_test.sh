#!/usr/bin/env bash
# The outermost command of every test (tests/CMakeLists.txt): bash run_test.sh COMMAND [ARG...]
# Its guards leave their findings in one folder per run, which this script reads after the
# command and every process it started have ended, so that no test can bend the verdict by
# what it does with exit codes, output or retries:
#   - a sanitizer report of any process of the test (log_path: one file per process, named
#     after its program and process id), also of one whose standard error was dropped, of an
#     attempt that was tried again, or of a child;
#   - a packet sent off the machine, or a process that outlived its command, in a private
#     namespace (in_own_network.sh; this script runs the command in a process namespace of
#     its own through it, so nothing of the test outlives the test);
#   - a GoogleTest run that did not complete, that ended in another process than the one
#     that started it (a fork that returned into the run), or that ran no test
#     (support/test_run_record.h);
#   - an injected fault that never fired (inject_fault.sh).
# Any finding fails the test: exit code 1 when the command's was 0 or 77 (skipped),
# otherwise the command's; each is named with the process it came from. The counts of
# reports that the suppressions hid are printed as they are (scripts/ctest.sh sums them).
# The GoogleTest settings of the environment (GTEST_*, TESTBRIDGE_*: gtest_settings.sh) are
# cleared, so every program runs every test it has.
#
#   TEST_GUARD_DIR          the folder, exported to the command (mode 1777: a test may run a
#                           program as another user); every file "finding.*" in it is a
#                           finding, its text the message
#   run_test.sh --findings  (inside a test) lists the findings that the folder holds so far
#                           and exits 1 when there is any, 0 when there is none: a start
#                           that a test tries again must leave none
set -u
here=$(cd "$(dirname "$0")" && pwd)

# sanitizer_report FILE: FILE holds more than the counts of suppressed reports that a
# sanitizer prints at exit (LeakSanitizer's "Suppressions used:" table, ThreadSanitizer's
# "Matched N suppressions" lines).
sanitizer_report() {
  grep -vE '^$|^-+$|^Suppressions used:$|^ *count +bytes +template$|^ *[0-9]+ +[0-9]+ +[^ ]+$|^ThreadSanitizer: Matched [0-9]+ suppressions \(pid=[0-9]+\):$|^ *[0-9]+ +[a-z_]+:[^ ]+$' \
    "$1" > /dev/null
}

# findings DIR [final]: prints each finding, one paragraph each; with "final", after the
# test, the GoogleTest runs and the injected faults are judged too.
findings() {
  local dir=$1 final=${2:-} f name
  for f in "$dir"/finding.*; do
    [ -e "$f" ] && { echo "run_test.sh: FAIL - $(cat "$f")"; echo; }
  done
  for f in "$dir"/sanitizer.*; do
    [ -e "$f" ] && sanitizer_report "$f" || continue
    name=${f#"$dir"/sanitizer.}
    echo "run_test.sh: FAIL - a sanitizer report from ${name%.*} (process ${name##*.}):"
    cat "$f"
    echo
  done
  [ -n "$final" ] || return 0
  if [ -e "$dir/gtest-runs" ]; then
    awk '
      $1 == "start" { started[$2] = $3 }
      $1 == "end" { ended[$2] = $3; ran[$2] = $4 }
      END {
        for (p in started) if (!(p in ended))
          printf "run_test.sh: FAIL - the test run of %s (process %s) did not complete: the process ended, or was killed, inside a test\n\n", started[p], p
        for (p in ended) {
          if (!(p in started))
            printf "run_test.sh: FAIL - a test run of %s ended in process %s, which had not started it (a forked process returned into the run)\n\n", ended[p], p
          else if (ran[p] == 0)
            printf "run_test.sh: FAIL - %s (process %s) ran no test\n\n", ended[p], p
        }
      }' "$dir/gtest-runs"
  fi
  for f in "$dir"/inject.*; do
    [ -e "$f" ] || continue
    case $f in *.fired) continue ;; esac
    [ -s "$f.fired" ] || { echo "run_test.sh: FAIL - an injected fault never fired: $(cat "$f")"; echo; }
  done
}

if [ "${1:-}" = --findings ]; then
  [ -n "${TEST_GUARD_DIR:-}" ] || { echo "run_test.sh: --findings outside a test run" >&2; exit 2; }
  out=$(findings "$TEST_GUARD_DIR")
  [ -z "$out" ] && exit 0
  printf '%s\n' "$out"
  exit 1
fi
if [ $# -eq 0 ]; then
  echo "usage: run_test.sh COMMAND [ARG...]" >&2
  exit 2
fi

source "$here/gtest_settings.sh"
for name in $(gtest_settings); do unset "$name"; done
# Outside /tmp: a test may mount a private /tmp, and what its programs write must reach here.
if [ "$(id -u)" -eq 0 ]; then root=/run/velk-test-guard; else root=${TMPDIR:-/tmp}/velk-test-guard-$(id -u); fi
mkdir -p -m 755 "$root" && guard=$(mktemp -d -p "$root" guard.XXXXXX) && chmod 1777 "$guard" || {
  echo "run_test.sh: cannot make the guard folder in $root" >&2
  exit 1
}
trap 'rm -rf "$guard"' EXIT
export TEST_GUARD_DIR=$guard
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
  export "$name=${!name:+${!name}:}log_path=$guard/sanitizer:log_exe_name=1"
done

if [ "$(id -u)" -eq 0 ]; then
  bash "$here/in_own_network.sh" --host-network "$@"
else
  # Without root there is no namespace: what outlives the command is not seen.
  "$@"
fi
rc=$?

# The counts of suppressed reports, as they would have stood in the output.
for f in "$guard"/sanitizer.*; do
  [ -e "$f" ] && ! sanitizer_report "$f" && cat "$f"
done
out=$(findings "$guard" final)
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ]; then rc=1; fi
fi
exit "$rc"

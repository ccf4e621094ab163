#!/usr/bin/env bash
# The scripts that CI and the README's commands run, with stand-ins for the tools they call:
# build.sh exits with the status of a failed build or configure step, whatever it filters
# the output through; ctest.sh fails a selection that matches nothing and, as root, a run
# with a skipped test, and refuses GoogleTest settings in its environment (GTEST_*,
# TESTBRIDGE_*); the root check runs a script again through sudo, or says that it cannot and
# exits with 1.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
scripts="$SOURCE_DIR/scripts"
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# --- build.sh: a cmake that fails at the configure step (3) or at the build step (2).
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'STUB'
#!/bin/sh
case " $* " in
  *" --build "*) echo "[ 50%] Building CXX object x.o"; echo "x.cpp:1: error" >&2; exit "${BUILD_STATUS:-0}" ;;
esac
exit "${CONFIGURE_STATUS:-0}"
STUB
chmod +x "$work/bin/cmake"
build() { PATH="$work/bin:$PATH" BUILD_DIR="$work/build" env "$@" bash "$scripts/build.sh" >/dev/null 2>&1; echo $?; }
check "build.sh: build fails" "$(build BUILD_STATUS=2)" 2
check "build.sh: configure fails" "$(build CONFIGURE_STATUS=3)" 3
check "build.sh: both succeed" "$(build)" 0
check "build.sh: progress lines left out" \
  "$(PATH="$work/bin:$PATH" BUILD_DIR="$work/build" bash "$scripts/build.sh" 2>/dev/null)" ""

# --- ctest.sh on a small project: one test passes, one skips (77) unless told not to.
mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(p NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME skips COMMAND sh -c "echo 'skip - no such thing here'; exit $ENV{SKIP}")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
CMAKE
configure() { SKIP=$1 cmake -S "$work/project" -B "$work/project/build" >/dev/null; }
run_ctest() { bash "$scripts/ctest.sh" "$work/project/build" "$@" > "$work/out" 2>&1; echo $?; }
configure 0
check "ctest.sh: every test runs" "$(run_ctest)" 0
check "ctest.sh: a selection that matches nothing" "$(run_ctest -R 'renamed_away$')" 8
# GoogleTest settings in the environment would make the programs run a part of their tests.
for setting in GTEST_FILTER=nomatch GTEST_REPEAT=0 GTEST_TOTAL_SHARDS=50 TESTBRIDGE_TEST_ONLY=nomatch \
  TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1; do
  check "ctest.sh: $setting refused" "$(env "$setting" bash "$scripts/ctest.sh" "$work/project/build" > "$work/out" 2>&1; echo $?)" 2
  check "ctest.sh: $setting named" "$(grep -c "^ctest.sh: GoogleTest settings in the environment (${setting%=*})" "$work/out")" 1
done
configure 77
check "ctest.sh: a skip as root" "$(run_ctest)" 1
check "ctest.sh: a skip as root, why" "$(grep -c -e '^skip - no such thing here$' -e 'test(s) skipped' "$work/out")" 2
chmod -R a+rwX "$work/project"
check "ctest.sh: a skip as another user" \
  "$(setpriv --reuid=65534 --regid=65534 --clear-groups bash "$scripts/ctest.sh" "$work/project/build" >/dev/null 2>&1; echo $?)" 0

# --- ctest.sh sums up, per test and rule, the counts of hidden reports that the sanitizers
# print at a program's exit, for a test that passes too.
mkdir -p "$work/supp"
cat > "$work/supp/leaky.sh" <<'SH'
for run in 1 2; do
  printf '%s\n' ----- 'Suppressions used:' '  count      bytes template' '      3        120 libexample.so' -----
done
SH
cat > "$work/supp/racy.sh" <<'SH'
printf '%s\n' 'ThreadSanitizer: Matched 5 suppressions (pid=7):' '4 race:libglib-2.0.so' '1 race:libgio-2.0.so' 'done'
SH
cat > "$work/supp/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(s NONE)
enable_testing()
add_test(NAME leaky COMMAND sh ${CMAKE_SOURCE_DIR}/leaky.sh)
add_test(NAME racy COMMAND sh ${CMAKE_SOURCE_DIR}/racy.sh)
add_test(NAME clean COMMAND true)
CMAKE
cmake -S "$work/supp" -B "$work/supp/build" >/dev/null
out=$(bash "$scripts/ctest.sh" "$work/supp/build" 2>&1)
check "ctest.sh: hidden reports, exit code" "$?" 0
check "ctest.sh: hidden reports, per test and rule" \
  "$(echo "$out" | sed -n '/hidden by the suppressions/,$p' | tr -s ' ')" \
  "=== sanitizer reports hidden by the suppressions, per test and rule ===
leaky leak:libexample.so 6 leaks, 240 bytes, in 2 program run(s)
racy race:libgio-2.0.so 1 reports, in 1 program run(s)
racy race:libglib-2.0.so 4 reports, in 1 program run(s)"
check "ctest.sh: nothing hidden, no summary" \
  "$(bash "$scripts/ctest.sh" "$work/supp/build" -R clean 2>&1 | grep -c 'hidden by')" 0

# --- No test of CI runs twice (a race that shows in some runs only must fail the stage).
check "CI: no test is run again" "$(grep -c -e '--repeat' "$SOURCE_DIR/.ci/run")" 0
check "CI: no stage leaves tests out" "$(grep -c -e '-LE\|--label-exclude\|-E \|--exclude-regex' "$SOURCE_DIR/.ci/run")" 0

# --- The one start that is tried again: a program that could not reach its display, with
# its own exit code for that end (the launcher's 255), whose test's guard folder holds no
# finding, whose private network counted no packet sent off the machine, and whose own
# output holds no sanitizer report (tests/support/display_retry.sh). The cases run on a guard folder of their own, and on a
# stand-in nft that gives the private network's count.
source "$SOURCE_DIR/tests/support/display_retry.sh"
gtk="Error: Unable to initialize GTK+, is DISPLAY set properly?"
mkdir -p "$work/nft"
printf '#!/bin/sh\necho "counter off_machine { packets $COUNT bytes 60 }"\n' > "$work/nft/nft"
chmod +x "$work/nft/nft"
# fresh_guard [FILE CONTENT]: an empty guard folder, or one with FILE holding CONTENT.
fresh_guard() {
  rm -rf "$work/guard"
  mkdir "$work/guard"
  [ -z "${1:-}" ] || printf '%b\n' "$2" > "$work/guard/$1"
}
while IFS='|' read -r expected rc text count file content; do
  printf '%b\n' "$text" > "$work/start.out"
  fresh_guard "$file" "$content"
  (export TEST_GUARD_DIR="$work/guard"
   [ -z "$count" ] || export IN_OWN_NETWORK=1 COUNT=$count PATH="$work/nft:$PATH"
   display_unreachable "$rc" "$work/start.out" > /dev/null) && got=retry || got=final
  check "display retry: exit $rc, output '$text', count '$count', guard file '$file' ${content%%\\n*}" "$got" "$expected"
done <<CASES
retry|255|$gtk||||
retry|255|$gtk|0|||
final|1|$gtk||||
final|0|$gtk||||
final|134|$gtk||||
final|139|$gtk||||
final|255|cannot start the toolkit||||
final|255|$gtk|2|||
final|255|$gtk||sanitizer.launcher.12|==12==ERROR: AddressSanitizer: heap-use-after-free
final|255|$gtk||sanitizer.launcher.12|==12==ERROR: LeakSanitizer: detected memory leaks
final|255|$gtk||finding.x1|in_own_network.sh: 1 packet(s) were sent to addresses off the machine (refused)
final|255|$gtk||finding.x2|in_own_network.sh: 1 process(es) outlived the command and were killed
retry|255|$gtk||sanitizer.launcher.12|ThreadSanitizer: Matched 3 suppressions (pid=12):\n3 race:libglib-2.0.so
final|255|$gtk\nWARNING: ThreadSanitizer: data race (pid=12)|||
final|255|==12==ERROR: AddressSanitizer: heap-use-after-free\n$gtk|||
final|255|x.cpp:3:5: runtime error: signed integer overflow\n$gtk|||
retry|255|$gtk\nThreadSanitizer: Matched 3 suppressions (pid=12):\n3 race:libglib-2.0.so|||
CASES
# A toolkit test program (toolkit_program.sh): the failed start alone is tried again, and
# the note says which; a program that failed otherwise (another code, a sanitizer report),
# or after its tests began, is not. The stand-in fails to reach the display FAILED_STARTS
# times as a toolkit test program does (code 1 and its main's line), with the code
# FAIL_CODE instead when given; with REPORT, a failed start leaves a sanitizer report; with
# FAULT, each start expects an injected fault (as inject_fault.sh does), which only a start
# that got past the display fires.
cat > "$work/gui_program" <<'SH'
#!/bin/sh
n=$(cat "$0.count" 2>/dev/null || echo 0); echo $((n + 1)) > "$0.count"
[ -z "${FAULT:-}" ] || { f=$(mktemp -p "$TEST_GUARD_DIR" inject.XXXXXX); echo "a fault for start $((n + 1))" > "$f"; }
[ "$n" -lt "${FAILED_STARTS:-0}" ] || { [ -z "${FAULT:-}" ] || echo "1 fsync /x" > "$f.fired"; echo "[==========] Running 1 test"; exit "${END:-0}"; }
[ -z "${REPORT:-}" ] || echo "==$$==ERROR: LeakSanitizer: detected memory leaks" > "$TEST_GUARD_DIR/sanitizer.gui_program.$$"
echo "Error: Unable to initialize GTK+, is DISPLAY set properly?"
echo "cannot start the toolkit (no display?)"
exit "${FAIL_CODE:-1}"
SH
chmod +x "$work/gui_program"
toolkit_run() {
  rm -f "$work/gui_program.count"
  fresh_guard
  env TEST_GUARD_DIR="$work/guard" "$@" bash "$SOURCE_DIR/tests/support/toolkit_program.sh" "$work/gui_program" > "$work/out" 2>&1
  echo "exit $?, started $(cat "$work/gui_program.count") time(s), $(grep -c '^note: the start of gui_program could not reach the display' "$work/out") note(s)"
}
check "toolkit program: passes" "$(toolkit_run)" "exit 0, started 1 time(s), 0 note(s)"
check "toolkit program: display not reached once" "$(toolkit_run FAILED_STARTS=1)" "exit 0, started 2 time(s), 1 note(s)"
check "toolkit program: display not reached twice" "$(toolkit_run FAILED_STARTS=2)" "exit 1, started 2 time(s), 1 note(s)"
check "toolkit program: tests fail" "$(toolkit_run END=1)" "exit 1, started 1 time(s), 0 note(s)"
check "toolkit program: a crash" "$(toolkit_run FAILED_STARTS=1 FAIL_CODE=134)" "exit 134, started 1 time(s), 0 note(s)"
check "toolkit program: a sanitizer report" \
  "$(toolkit_run FAILED_STARTS=1 REPORT=1)" "exit 1, started 1 time(s), 0 note(s)"

# A launcher started for its window (start_launcher_window, the window tests): the same
# rule, with the launcher's code for that end (255); launcher_window_exit gets the exit
# code of the start that counted, and no relay of its standard error is left running.
source "$SOURCE_DIR/tests/support/wait_for.sh"
window_run() {
  rm -f "$work/gui_program.count"
  fresh_guard
  (export TEST_GUARD_DIR="$work/guard" FAIL_CODE=255 "$@"
   start_launcher_window "$work/window.err" sh -c '"$0" >&2' "$work/gui_program" > "$work/out" 2>/dev/null
   launcher_window_exit
   echo "exit $rc, started $(cat "$work/gui_program.count") time(s), $(grep -c '^note: the launcher start .* could not reach the display' "$work/out") note(s)")
}
check "window start: display not reached once" "$(window_run FAILED_STARTS=1)" "exit 0, started 2 time(s), 1 note(s)"
check "window start: display not reached twice" "$(window_run FAILED_STARTS=2)" "exit 255, started 2 time(s), 1 note(s)"
check "window start: ended otherwise" "$(window_run END=3)" "exit 3, started 1 time(s), 0 note(s)"
check "window start: a crash" "$(window_run FAILED_STARTS=1 FAIL_CODE=134)" "exit 134, started 1 time(s), 0 note(s)"
check "window start: the toolkit program's code" "$(window_run FAILED_STARTS=1 FAIL_CODE=1)" "exit 1, started 1 time(s), 0 note(s)"
check "window start: a sanitizer report" \
  "$(window_run FAILED_STARTS=1 REPORT=1)" "exit 255, started 1 time(s), 0 note(s)"
# The fault injected into a start that is tried again is expected of the next start
# instead (the first could not reach it); an earlier start's expectation stays.
faults=$(fresh_guard inject.earlier "a fault of an earlier start"
  export TEST_GUARD_DIR="$work/guard" FAIL_CODE=255 FAILED_STARTS=1 FAULT=1
  rm -f "$work/gui_program.count"
  start_launcher_window "$work/window.err" sh -c '"$0" >&2' "$work/gui_program" > "$work/out" 2>/dev/null
  launcher_window_exit
  cd "$work/guard" && for f in *inject.*; do
    [ "${f%.fired}" = "$f" ] && echo "$f: $(cat "$f")$([ -s "$f.fired" ] && echo ", fired")"
  done | sed 's/inject\.[A-Za-z0-9]\{6\}:/inject.X:/' | sort)
check "window start: the retried start's fault is expected of the next" "$faults" "inject.X: a fault for start 2, fired
inject.earlier: a fault of an earlier start
set-aside.inject.X: a fault for start 1"
check "window start: the set-aside fault is named" \
  "$(grep -c '^note: the fault injected into that start is expected of the next one instead: a fault for start 1$' "$work/out")" 1

# A launcher still running when its window is waited for: its standard error is relayed
# while it runs, and the relay has ended once the launcher's exit code is collected.
cat > "$work/running_launcher" <<'SH'
#!/bin/sh
echo "launcher line" >&2
while [ ! -e "$0.stop" ]; do sleep 0.05; done
exit 4
SH
chmod +x "$work/running_launcher"
rm -f "$work/running_launcher.stop"
relay_out=$(wait_for() { "$@"; }
  start_launcher_window "$work/window.err" "$work/running_launcher" 2>&1
  relay=$launcher_relay
  touch "$work/running_launcher.stop"
  launcher_window_exit 2>&1
  kill -0 "$relay" 2>/dev/null && echo "relay still running" || echo "relay ended"
  echo "exit $rc")
check "window start: relay ends with the launcher" "$relay_out" "launcher line
relay ended
exit 4"

# --- fuzz.sh runs its targets with sanitizer options of its own: a caller's that would
# weaken them (no leak check, going on after a report, an exit code of 0, suppressions) do
# not reach the targets. The stand-in target (a stand-in cmake "builds" it) fails when its
# options are not the stage's. Only shell scripts run here (fuzz.sh, the stand-ins): no
# program built with a sanitizer ever sees the weaker options.
mkdir -p "$work/fuzz"
cat > "$work/fuzz/fuzz_standin" <<'SH'
#!/bin/sh
echo "options: $ASAN_OPTIONS|$UBSAN_OPTIONS|${LSAN_OPTIONS-unset}|$*"
[ "$ASAN_OPTIONS" = detect_leaks=1:halt_on_error=1 ] && [ "$UBSAN_OPTIONS" = halt_on_error=1:print_stacktrace=1 ] &&
  [ -z "${LSAN_OPTIONS+set}" ] && case " $* " in *" -detect_leaks=1 "*) ;; *) exit 1 ;; esac
SH
chmod +x "$work/fuzz/fuzz_standin"
fuzz_run() {
  env PATH="$work/bin:$PATH" FUZZ_BUILD="$work/fuzz" FUZZ_RUNS=1 "$@" bash "$scripts/fuzz.sh" 1 standin > "$work/out" 2>&1
  echo "exit $?, $(grep -c '^fuzz_standin *ok' "$work/out") ok"
}
check "fuzz.sh: its own sanitizer options" "$(fuzz_run)" "exit 0, 1 ok"
check "fuzz.sh: a caller's weaker options do not reach the targets" \
  "$(fuzz_run ASAN_OPTIONS=detect_leaks=0:halt_on_error=0:exitcode=0 UBSAN_OPTIONS=halt_on_error=0 \
    LSAN_OPTIONS=suppressions=/dev/null)" "exit 0, 1 ok"
chmod 644 "$work/fuzz/fuzz_standin"
check "fuzz.sh: a target that fails fails the stage" "$(fuzz_run)" "exit 1, 0 ok"

# --- stops (shell_checks.sh): a program that a test stops must still be running then and
# must end by the stop, with the signal's code or the one given.
# stop_row ON_TERM [STOPS-ARGUMENTS...]: a program that runs until stopped, exiting with the
# code ON_TERM on TERM ("-": ended by the signal), or that ends by itself at once ("ended");
# prints "ok" or what stops said.
stop_row() {
  local on_term=$1 pid out
  shift
  rm -f "$work/ready"
  if [ "$on_term" = ended ]; then
    sh -c ': > "$0"' "$work/ready" &
    pid=$!
    wait_for process_ended "$pid"
  else
    sh -c '[ "$1" = - ] || trap "exit $1" TERM; : > "$0"; while :; do sleep 0.05; done' "$work/ready" "$on_term" &
    pid=$!
    wait_for test -e "$work/ready"
  fi
  # stops waits for its child here, not in a subshell of its own
  stops "$pid" "$@" > "$work/stops.out" && echo "ok" || { out=$(cat "$work/stops.out"); echo "${out//$pid/PID}"; }
}
check "stops: a running program ended by TERM" "$(stop_row -)" ok
check "stops: a running program ended by KILL" "$(stop_row - KILL)" ok
check "stops: a program that exits 0 on TERM, as expected" "$(stop_row 0 TERM 0)" ok
check "stops: a program that exits 3 on TERM" "$(stop_row 3)" \
  "process PID ended with exit code 3, not 143, when stopped with SIGTERM"
check "stops: a program that had ended" "$(stop_row ended)" \
  "process PID had ended by itself, with exit code 0, before it was to be stopped with SIGTERM"

# --- The root check, as another user: through sudo (a stand-in that shows what it got),
# or a message and 1 when there is no sudo.
mkdir -p "$work/sudo"
printf '#!/bin/sh\necho "sudo $*"\n' > "$work/sudo/sudo"
chmod -R a+rx "$work/sudo" "$work/bin"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work" "$@"; }
out=$(as_nobody PATH="$work/sudo:/usr/bin:/bin" BUILD_DIR=/some/build bash "$scripts/test.sh" -R x 2>/dev/null)
check "root check: again through sudo" "$out" "sudo env BUILD_DIR=/some/build bash $scripts/test.sh -R x"
mkdir -p "$work/nosudo"
for tool in bash id dirname basename; do ln -s "$(command -v "$tool")" "$work/nosudo/$tool"; done
out=$(as_nobody PATH="$work/nosudo" bash "$scripts/run-launcher.sh" 2>&1)
check "root check: without sudo, exit code" "$?" 1
check "root check: without sudo, message" "$out" \
  "run-launcher.sh: needs root (it installs packages with apt-get and makes private namespaces), and sudo is not installed: run it as root"
finish_checks

#!/usr/bin/env bash
# No socket of the launcher tests reaches past loopback. Runs launcher tests as the suite
# runs them (their command and environment, read from CTest) under strace, with every
# connect, sendto, sendmsg and sendmmsg of every process they start, and checks each address
# with tests/support/sockets_on_loopback.py: AF_UNIX (the X server), netlink and loopback
# only; an address off the machine must have been refused for want of a route, as it is in
# the private network namespace (in_own_network.sh) that every launcher run gets. Each test
# must pass under the trace as well.
#
#   stays_on_loopback.sh [--strict] [TEST...]
#       TEST: CTest names, or paths (with a "/") of test scripts (default: the table below).
#       --strict: not even a refused try of an address off the machine passes (see
#       sockets_on_loopback.py), for tests whose launcher has no reason to try one.
#
# The table: launcher tests that start the launcher outside the demo server's namespace,
# where its update run looks up the real update host (a name server off the machine,
# refused): directly (window_starts, launcher_window, config_directory_startup), through
# boot_test_lib.bash (in boot_stays_on_loopback.sh) and as
# a GoogleTest program that CTest wraps (the last two). The tests of launcher_runs.sh and
# the update tests, whose launchers have no reason to try an address off the machine, run
# in the strict table of nothing_tried_off_machine.sh; an update test that traces the
# launcher itself (a process has one tracer) checks the sockets of its traced runs on its
# own (update_test_lib.bash). The tests run side by side, each under its own trace.
set -u
source "$SOURCE_DIR/tests/support/socket_trace.sh"
strict=()
[ "${1:-}" != --strict ] || { strict=(--strict); shift; }
default_tests=(
  launcher_window_starts
  launcher_launcher_window
  launcher_config_directory_startup
  launcher_test_launcher_window
  launcher_test_updater_thread
)
[ $# -gt 0 ] || set -- "${default_tests[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The suite's tests as CTest would run them, read from a copy of the build's test file (so
# that CTest's own log of the run in progress stays untouched): one JSON object per test.
mkdir -p "$work/ctest"
cp "$BUILD_DIR/tests/CTestTestfile.cmake" "$work/ctest/" || exit 1
ctest --test-dir "$work/ctest" --show-only=json-v1 > "$work/tests.json" || exit 1

# run_traced N TEST: runs TEST under strace into $work/trace.N; its exit code in
# $work/status.N and its output in $work/output.N.
run_traced() {
  local n=$1 test=$2 command
  if [[ "$test" == */* ]]; then
    command=(bash "$test")
  else
    # The command and environment of the CTest test of that name, NUL-separated.
    "${PYTHON3:-/usr/bin/python3}" - "$work/tests.json" "$test" > "$work/command.$n" <<'PY' || { echo "no such test" > "$work/output.$n"; echo 127 > "$work/status.$n"; return; }
import json, sys
for t in json.load(open(sys.argv[1]))["tests"]:
    if t["name"] == sys.argv[2]:
        env = [v for p in t.get("properties", []) if p["name"] == "ENVIRONMENT" for v in p["value"]]
        # LeakSanitizer cannot run under the trace: off for the traced test alone.
        env = [v + ":detect_leaks=0" if v.startswith("ASAN_OPTIONS=") else v for v in env]
        sys.stdout.write("".join(a + "\0" for a in ["env"] + env + t["command"]))
        sys.exit(0)
sys.exit(1)
PY
    mapfile -d '' -t command < "$work/command.$n"
  fi
  local start=$SECONDS
  bash "$SOURCE_DIR/tests/support/strace.sh" --seccomp-bpf -f -qq -e trace=$socket_calls -e signal=none -o "$work/trace.$n" \
    "${command[@]}" > "$work/output.$n" 2>&1
  echo $? > "$work/status.$n"
  echo "$((SECONDS - start))" > "$work/seconds.$n"
}

n=0
pids=()
for test in "$@"; do
  n=$((n + 1))
  run_traced "$n" "$test" &
  pids+=($!)
done
wait "${pids[@]}"

n=0
for test in "$@"; do
  n=$((n + 1))
  status=$(cat "$work/status.$n")
  if [ "$status" = 0 ]; then
    echo "ok - $test passes under the trace ($(cat "$work/seconds.$n") s)"
  else
    echo "FAIL - $test exit code $status under the trace; its output:"
    tail -n 30 "$work/output.$n" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
  if sockets_on_loopback "${strict[@]}" "$work/trace.$n" > "$work/check.$n"; then
    echo "ok - $test: $(tail -n 1 "$work/check.$n" | sed 's/^[^:]*: //')"
  else
    echo "FAIL - $test:"
    sed 's/^/    /' "$work/check.$n"
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "all $n tests stayed on loopback"

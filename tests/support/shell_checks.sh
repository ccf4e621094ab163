# Sourced by shell tests: check NAME ACTUAL EXPECTED prints "ok - NAME" or "FAIL - NAME"
# with a diff, and counts failures; finish_checks ends the test with their verdict.
failures=0

check() {
  if [ "$2" == "$3" ]; then
    echo "ok - $1"
  else
    echo "FAIL - $1"
    diff <(echo "$3") <(echo "$2") | cut -c1-300 | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

finish_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
  fi
  exit 0
}

# exits CODE COMMAND [ARG...]: runs COMMAND (a program or a function), whose output passes
# through; when it ends with another exit code than CODE, a last line says so, so that a
# check of the output fails, and exits returns 1. A probe that is to fail must fail with
# its own code; a killed one ends with 137 (128 + SIGKILL).
exits() {
  local want=$1 rc
  shift
  "$@"
  rc=$?
  [ "$rc" -eq "$want" ] && return 0
  echo "exit code $rc, not $want: $*"
  return 1
}

# running PID: the process PID has not ended (a zombie, ended but not yet waited for, has).
running() {
  local stat
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# stops PID [SIGNAL [CODE]]: PID, a background child of this shell whose end is part of the
# case, must still be running when it is stopped: it is sent SIGNAL (TERM by default),
# waited for, and must end with CODE (by default 128 + the signal's number: ended by that
# signal; give the code where the program exits on the signal itself). Otherwise a line says
# how it ended, and stops returns 1. Either way the process has ended when stops returns.
stops() {
  local pid=$1 signal=${2:-TERM} want=${3:-} rc
  [ -n "$want" ] || want=$((128 + $(kill -l "$signal")))
  if ! running "$pid"; then
    wait "$pid"
    rc=$?
    echo "process $pid had ended by itself, with exit code $rc, before it was to be stopped with SIG$signal"
    return 1
  fi
  kill -s "$signal" "$pid"
  wait "$pid"
  rc=$?
  [ "$rc" -eq "$want" ] && return 0
  echo "process $pid ended with exit code $rc, not $want, when stopped with SIG$signal"
  return 1
}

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

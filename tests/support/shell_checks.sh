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

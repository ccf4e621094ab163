# Sourced by the tests that start the launcher or a toolkit test program: the one outside
# hiccup for which such a start is tried again. Under heavy load (a traced program, a
# sanitizer build) a program has been seen to fail to reach its X display before any code
# of its own ran: the toolkit prints "Unable to initialize GTK+" and the program ends.
# Nothing else is ever tried again, and a start whose output holds a sanitizer report
# never is, whatever else it printed.
#
#   sanitizer_report_in FILE         the output FILE holds a sanitizer report (the lines
#                                    are shown by sanitizer_lines FILE)
#   display_unreachable RC FILE      the start that ended with code RC and wrote FILE failed
#                                    that way alone
#   note_display_retry WHAT          says in the test's output which start is tried again

# The lines of a sanitizer's report ("WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
# "LeakSanitizer", "runtime error:", ...), leaving out the counts of suppressed reports that
# ThreadSanitizer prints at every exit.
sanitizer_lines() {
  grep -E 'Sanitizer|runtime error:' "$1" 2>/dev/null |
    grep -vE '^ThreadSanitizer: Matched [0-9]+ suppressions \(pid=[0-9]+\):$'
}
sanitizer_report_in() { [ -n "$(sanitizer_lines "$1")" ]; }

display_unreachable() {
  [ "$1" != 0 ] && grep -q "Unable to initialize GTK+" "$2" 2>/dev/null && ! sanitizer_report_in "$2"
}

note_display_retry() {
  echo "note: $1 could not reach the display (\"Unable to initialize GTK+\", no sanitizer report); trying that start once more"
}

# start_launcher_window ERR COMMAND...: starts COMMAND (a launcher) in the background, its
# standard error in the file ERR and relayed to this script's, and waits (a minute at most,
# wait_for.sh) until it shows its window or ends; sets pid, the command's, and win, the
# window (empty when none showed). A start that ended without a window only because it
# could not reach the display (display_unreachable) is noted and made once more. Whatever
# else ended it, the caller's "wait $pid" still gives its exit code. Safe under set -e.
start_launcher_window() {
  local err=$1 try rc
  shift
  for try in 1 2; do
    "$@" 2> "$err" &
    pid=$!
    win=""
    launcher_window_or_end() {
      win=$(xdotool search --onlyvisible --name "^Quorvane Launcher$" 2>/dev/null | head -n1)
      [ -n "$win" ] || process_ended "$pid"
    }
    wait_for launcher_window_or_end || true
    if [ -n "$win" ] || ! process_ended "$pid"; then
      tail -n +1 -f --pid="$pid" "$err" >&2 &
      return 0
    fi
    wait "$pid" && rc=0 || rc=$?
    cat "$err" >&2
    if [ "$try" = 1 ] && display_unreachable "$rc" "$err"; then
      note_display_retry "the launcher start '$*'"
      continue
    fi
    # Reaped here: a stand-in ends with the same code for the caller's wait.
    (exit "$rc") &
    pid=$!
    return 0
  done
}

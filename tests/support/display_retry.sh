# Sourced by the tests that start the launcher or a toolkit test program: the one outside
# hiccup for which such a start is tried again. Under heavy load (a traced program, a
# sanitizer build) a program has been seen to fail to reach its X display before any code
# of its own ran: the toolkit prints "Unable to initialize GTK+" and the program ends with
# its own code for that end (the launcher with 255, as wxWidgets' entry returns -1). The
# start that is tried again must have passed every check a run gets: that exit code and no
# other (a crash, 134 or 139, is no display failure, whatever it printed), no sanitizer
# report in its output, no finding in the test's guard folder (a sanitizer report of any process, a process left behind, a
# packet sent off the machine: run_test.sh --findings) and, inside the test's private
# network, no packet counted there. Nothing else is ever tried again.
#
#   attempt_clean [FILE]             the guard folder holds no finding, the private network
#                                    (when the test runs in one) counted no packet sent off
#                                    the machine, and the start's output FILE holds no
#                                    sanitizer report; otherwise says what there is and fails
#   display_unreachable RC FILE [CODE]
#                                    the start that ended with code RC and wrote FILE failed
#                                    to reach the display and passed every other check;
#                                    CODE is the program's exit code for that end (255,
#                                    the launcher's, when not given). When the start looked
#                                    like one but failed a check, says why it is not tried
#                                    again.
#   attempt_begins                   called before each start that may be tried again: notes
#                                    the injected-fault expectations (inject_fault.sh) made
#                                    so far
#   note_display_retry WHAT [FILE]   says in the test's output which start is tried again,
#                                    and shows that start's output FILE (one the next start
#                                    overwrites). The faults injected into that start
#                                    cannot have fired (it ended before any code of its
#                                    own ran): their expectations are set aside, named,
#                                    and the start made again expects them anew
#
#   start_launcher_window ERR COMMAND...   (below) a launcher started for its window
#   launcher_window_exit             collects the exit code of that start into rc (once;
#                                    a second call keeps it)
#   stop_launcher_window             ends that start if it still runs, and collects it

display_retry_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The lines of a sanitizer report in FILE ("ERROR: AddressSanitizer", "WARNING:
# ThreadSanitizer", "runtime error:", ...), leaving out the counts of suppressed reports that
# ThreadSanitizer prints at exit. Reports go to the guard folder (log_path), so a start
# should print none; one that did (a program whose options lost the folder) is not clean.
printed_sanitizer_report() {
  grep -E 'Sanitizer|runtime error:' "$1" 2>/dev/null |
    grep -vE '^ThreadSanitizer: Matched [0-9]+ suppressions \(pid=[0-9]+\):$'
}

attempt_clean() {
  local found count
  if [ -n "${1:-}" ] && found=$(printed_sanitizer_report "$1") && [ -n "$found" ]; then
    printf 'its output holds a sanitizer report:\n%s\n' "$found"
    return 1
  fi
  if ! found=$(bash "$display_retry_dir/run_test.sh" --findings 2>&1); then
    printf '%s\n' "$found"
    return 1
  fi
  if [ -n "${IN_OWN_NETWORK:-}" ]; then
    count=$(nft list counter inet own_network off_machine 2>&1 | sed -n 's/.*packets \([0-9][0-9]*\).*/\1/p')
    if [ "$count" != 0 ]; then
      echo "the private network counted ${count:-an unreadable number of} packet(s) sent off the machine"
      return 1
    fi
  fi
}

display_unreachable() {
  local code=${3:-255} why
  grep -q "Unable to initialize GTK+" "$2" 2>/dev/null || return 1
  if [ "$1" != "$code" ]; then
    echo "note: a start printed \"Unable to initialize GTK+\" but ended with code $1, not $code (a display failure's): not tried again"
    return 1
  fi
  why=$(attempt_clean "$2") && return 0
  echo "note: a start could not reach the display, but it is not tried again: $why"
  return 1
}

attempt_expectations=()
attempt_begins() {
  attempt_expectations=()
  [ -n "${TEST_GUARD_DIR:-}" ] || return 0
  local f
  for f in "$TEST_GUARD_DIR"/inject.*; do
    [ -e "$f" ] && attempt_expectations+=("$f")
  done
  return 0
}

note_display_retry() {
  local f known
  echo "note: $1 could not reach the display (\"Unable to initialize GTK+\", its exit code for that, no sanitizer report, no finding in the guard folder, no packet sent off the machine); trying that start once more"
  if [ -n "${2:-}" ]; then
    echo "--- the output of that start:"
    cat "$2"
    echo "---"
  fi
  [ -n "${TEST_GUARD_DIR:-}" ] || return 0
  for f in "$TEST_GUARD_DIR"/inject.*; do
    [ -e "$f" ] && [ "${f%.fired}" = "$f" ] && [ ! -s "$f.fired" ] || continue
    for known in "${attempt_expectations[@]}"; do [ "$known" != "$f" ] || continue 2; done
    echo "note: the fault injected into that start is expected of the next one instead: $(cat "$f")"
    mv "$f" "$TEST_GUARD_DIR/set-aside.${f##*/}"
  done
}

# start_launcher_window ERR COMMAND...: starts COMMAND (a launcher) in the background, its
# standard error in the file ERR and relayed to this script's, and waits (a minute at most,
# wait_for.sh) until it shows its window or ends; sets pid, the command's, and win, the
# window (empty when none showed). A start that ended without a window only because it
# could not reach the display (display_unreachable) is noted and made once more. Whatever
# else ended it, launcher_window_exit gives its exit code (in rc). The relay is a process
# of this script: launcher_window_exit (or stop_launcher_window) waits for it, so every
# caller collects the start through one of them before it ends. Safe under set -e.
launcher_relay=""
start_launcher_window() {
  local err=$1 try
  shift
  for try in 1 2; do
    attempt_begins
    "$@" 2> "$err" &
    pid=$!
    win=""
    launcher_window_or_end() {
      win=$(xdotool search --onlyvisible --name "^Quorvane Launcher$" 2>/dev/null | head -n1)
      [ -n "$win" ] || process_ended "$pid"
    }
    wait_for launcher_window_or_end || true
    if [ -n "$win" ] || ! process_ended "$pid"; then
      # The relay ends once the launcher has ended and been collected (--pid, checked
      # every 0.1 s), after a last read of the file.
      tail -s 0.1 -n +1 -f --pid="$pid" "$err" >&2 &
      launcher_relay=$!
      return 0
    fi
    wait "$pid" && rc=0 || rc=$?
    cat "$err" >&2
    if [ "$try" = 1 ] && display_unreachable "$rc" "$err"; then
      note_display_retry "the launcher start '$*'"
      continue
    fi
    # Reaped here: a stand-in ends with the same code for launcher_window_exit.
    (exit "$rc") &
    pid=$!
    return 0
  done
}

launcher_collected=""
launcher_window_exit() {
  if [ "$pid" != "$launcher_collected" ]; then
    wait "$pid" && rc=0 || rc=$?
    launcher_collected=$pid
  fi
  if [ -n "$launcher_relay" ]; then
    wait "$launcher_relay" || true
    launcher_relay=""
  fi
  return 0
}

stop_launcher_window() {
  process_ended "$pid" || kill "$pid" 2>/dev/null || true
  launcher_window_exit
}

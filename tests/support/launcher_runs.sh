# Sourced by the launcher's shell tests: runs the real launcher as a process on a private
# Xvfb display, with HOME in a fresh folder, and reports what each run did.
#
#   fresh_home              new HOME; $cfg is its configuration directory
#   run_launcher END ARGS...
#                           one run, which must end as END says (checks): a number, the exit
#                           code of a run that ends by itself, before any window; q, a run
#                           that shows its window, is still running when 'q' is sent to it
#                           and ends on it with code 0. Sets $rc (exit code), $writes (times
#                           launcher.cfg was opened for writing and closed again) and $log
#                           (what the run added to the debug log); a sanitizer report of the
#                           run fails the test through its guard (run_test.sh)
#   expect NAME EXPECTED ACTUAL, then finish_checks at the end

# The test runs in a private network namespace (in_own_network.sh); the X server stays outside.
if [ -z "${LAUNCHER_RUNS_ON_XVFB:-}" ]; then
  LAUNCHER_RUNS_ON_XVFB=1 exec bash "$SOURCE_DIR/scripts/xvfb.sh" \
    bash "$SOURCE_DIR/tests/support/in_own_network.sh" bash "$0" "$@"
fi

work=$(mktemp -d)
lock_holder=""
stop_lock_holder() {
  if [ -n "$lock_holder" ]; then kill "$lock_holder" 2>/dev/null; wait "$lock_holder" 2>/dev/null; fi
  lock_holder=""
}
trap 'stop_lock_holder; rm -rf "$work"' EXIT
launcher="$BUILD_DIR/launcher"
source "$SOURCE_DIR/tests/support/shell_checks.sh"
source "$SOURCE_DIR/tests/support/wait_for.sh"
source "$SOURCE_DIR/tests/support/display_retry.sh"

expect() { check "$1" "$3" "$2"; }  # expect NAME EXPECTED ACTUAL

# A fresh HOME. Another process holds the update lock, so that no run starts an update.
fresh_home() {
  stop_lock_holder
  export HOME=$(mktemp -d -p "$work")
  cfg="$HOME/.Quorvane"
  mkdir -p -m 0700 "$cfg/executables"
  "${PYTHON3:-/usr/bin/python3}" -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("locked", flush=True)
time.sleep(3600)' "$cfg/executables/lock.tmp" > "$work/lock_holder.out" &
  lock_holder=$!
  wait_for grep -q locked "$work/lock_holder.out" 2>/dev/null
}

# A run that could not reach the display, before any of the launcher's own code ran, did
# nothing: when it passed every other check (display_retry.sh) it is noted and tried once
# more; otherwise its end stands.
runs=0
run_launcher() {
  local want=$1 try what how=by_itself
  shift
  runs=$((runs + 1))
  what="run $runs, launcher ${*:-without arguments}"
  for try in 1 2; do
    attempt_begins
    launcher_run_once "$@"
    [ "$try" = 1 ] && display_unreachable "$rc" "$work/stderr" || break
    note_display_retry "the launcher run with the arguments '$*'"
  done
  [ "$want" != q ] || { how=on_q; want=0; }
  expect "$what: how it ended" "$how" "$ended"
  expect "$what: exit code" "$want" "$rc"
}

# One run; sets rc, writes, log, and ended: by_itself for a run that ended without showing
# its window, on_q when 'q' was sent to the running launcher, before_q when it showed its
# window and had ended before 'q' could be sent, hung when it had to be stopped.
launcher_run_once() {
  local logfile="$cfg/pellix_launcher_log.txt" before=0 pid child win=""
  ended=by_itself
  [ -f "$logfile" ] && before=$(stat -c %s "$logfile")
  # The launcher's writes of launcher.cfg are counted without a tracer, so that a
  # sanitizer build checks each run for leaks. count_file_writes.py ends with the
  # launcher's status.
  rm -f "$work/writes"
  "${PYTHON3:-/usr/bin/python3}" "$SOURCE_DIR/tests/support/count_file_writes.py" \
    "$cfg/launcher.cfg" "$work/writes" "$launcher" "$@" 2> "$work/stderr" &
  pid=$!
  # Runs that do not end by themselves show the window after the command line: quit with
  # 'q'. The waits only guard against a hang.
  ended_or_shown() {
    process_ended "$pid" && return 0
    win=$(xdotool search --onlyvisible --name "^Quorvane Launcher$" 2>/dev/null | head -n1)
    [ -n "$win" ]
  }
  wait_for ended_or_shown
  if [ -n "$win" ]; then
    child=$(pgrep -P "$pid")
    if running "$child"; then
      ended=on_q
      xdotool windowfocus --sync "$win" key q 2>/dev/null
    else
      ended=before_q
    fi
    wait_for_exit "$pid"
  fi
  if ! process_ended "$pid"; then
    # A hang: the launcher is ended with TERM, and the run fails.
    echo "the launcher still ran after the wait for its end, stopped with TERM"
    ended=hung
    child=$(pgrep -P "$pid")
    kill "${child:-$pid}"
  fi
  wait "$pid"
  rc=$?
  cat "$work/stderr" >&2
  writes=$(cat "$work/writes" 2>/dev/null)
  log=$(tail -c +$((before + 1)) "$logfile" 2>/dev/null)
}

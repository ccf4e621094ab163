# Helpers for the boot tests: each test runs the real launcher on a private Xvfb display
# with HOME in a temporary folder; client images are small shell scripts that record their
# arguments and the time they started, then exit.
# Sourced by tests/launcher/boot_*.sh inside scripts/xvfb.sh.

# running and stops (shell_checks.sh), for a launcher that a case stops itself; its
# failure count is the one that fail() below adds to.
source "$SOURCE_DIR/tests/support/shell_checks.sh"
failures=0
[ -n "${HOME_ROOT:-}" ] || HOME_ROOT=$(mktemp -d)

# The launcher's update run must never reach the real update host: the tests run inside
# tests/support/in_own_network.sh (the boot tests start it inside scripts/xvfb.sh, so that
# the X server stays outside and the launcher reaches it through its socket file; the
# update tests run in the demo server's namespace, which is one of these).
[ -n "${IN_OWN_NETWORK:-}" ] || { echo "FAIL: not inside in_own_network.sh"; exit 1; }
launcher="$BUILD_DIR/launcher"

source "$SOURCE_DIR/tests/support/wait_for.sh"
source "$SOURCE_DIR/tests/support/display_retry.sh"

# gui_wakeups PID: how often the first thread of the launcher PID (its GUI thread) has
# slept and woken again so far. In a quiet window nearly every wake-up is a tick of its
# 20 ms timer.
gui_wakeups() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/task/$1/status" 2>/dev/null; }

# wait_for_ticks PID N: waits until the GUI thread of PID has woken N more times, or the
# process has ended (a minute at most): the sign that its timer has ticked since, which a
# check that something does not happen needs before it looks.
wait_for_ticks() {
  local from
  from=$(gui_wakeups "$1")
  woken() { local now; now=$(gui_wakeups "$1"); [ -z "$now" ] || [ "$now" -ge $((from + $2)) ]; }
  [ -z "$from" ] || wait_for woken "$1" "$2"
}

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# A fresh HOME with an empty configuration directory.
new_home() {
  export HOME=$(mktemp -d "$HOME_ROOT/home.XXXXXX")
  cfg="$HOME/.Quorvane"
  exe="$cfg/executables"
  log="$cfg/pellix_launcher_log.txt"
  mkdir -p "$exe"
  chmod 700 "$cfg" "$exe"
  : > "$exe/update_manifest.lst.body"
}

# make_image NAME: a client image that records "$0 $@" and its start time in $HOME/started_NAME.
make_image() {
  cat > "$exe/$1" <<'SCRIPT'
#!/bin/sh
out="$HOME/started_$(basename "$0")"
printf '%s\n' "$0" "$@" > "$out.args"
date +%s%N > "$out"
exit 0
SCRIPT
  chmod 600 "$exe/$1"
}

# list NAME [SIZE]: a manifest record for NAME, with the size on disk unless SIZE is given.
list() {
  local size=${2:-$(stat -c %s "$exe/$1")}
  printf '0123456789abcdef0123 %10d %s\n' "$size" "$1" >> "$exe/update_manifest.lst.body"
}

write_manifest() {
  {
    echo "# This is an automatically generated file - do not modify"
    echo "# It contains a list of the files currently managed by the"
    echo "# updater.  Changing or deleting it may cause your next"
    echo "# update to download far more things than it needs."
    echo
    cat "$exe/update_manifest.lst.body"
  } > "$exe/update_manifest.lst"
}

started() { [ -s "$HOME/started_$1" ]; }

# run_launcher [SECONDS]: runs the launcher to its end (a client image or a closed window);
# sets rc and run_ms (wall time from start to end). The limit only guards against a hang.
run_launcher() {
  write_manifest
  local limit=${1:-120} t0
  t0=$(date +%s%N)
  start_ns=$t0
  timeout "$limit" "$launcher"
  rc=$?
  run_ms=$((($(date +%s%N) - t0) / 1000000))
}

# The window of the launcher, waiting up to a minute for it; empty when there is none.
find_window() {
  local win=""
  shown() { win=$(xdotool search --onlyvisible --name "^Quorvane Launcher$" 2>/dev/null | head -n1); [ -n "$win" ]; }
  wait_for shown
  echo "$win"
}

# hold_lock: another process holds the update lock until release_lock.
hold_lock() {
  rm -f "$HOME/release_lock" "$HOME/lock_held"
  "${PYTHON3:-/usr/bin/python3}" -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
open(sys.argv[2], "w").close()
parent = os.getppid()  # a test that ends without release_lock must not leave the holder behind
while not os.path.exists(sys.argv[3]) and os.getppid() == parent:
    time.sleep(0.02)
' "$exe/lock.tmp" "$HOME/lock_held" "$HOME/release_lock" &
  holder_pid=$!
  wait_for test -e "$HOME/lock_held" || fail "lock holder did not start"
}

# A fresh HOME with one listed image, client_1.9, and the update lock held elsewhere.
one_image_lock_held() {
  new_home
  make_image client_1.9
  list client_1.9
  write_manifest
  hold_lock
}

release_lock() {
  touch "$HOME/release_lock"
  wait "$holder_pid" 2>/dev/null
}

# count_lines TEXT: how many log lines equal TEXT exactly.
count_lines() { grep -cxF -- "$1" "$log" 2>/dev/null || true; }

# count_block TEXT: how often TEXT (whole lines, with their line feeds) stands in the log.
count_block() {
  "${PYTHON3:-/usr/bin/python3}" -c 'import sys; print(("\n" + open(sys.argv[1]).read()).count("\n" + sys.argv[2]))' \
    "$log" "$1"
}

finish() {
  rm -rf "$HOME_ROOT"
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

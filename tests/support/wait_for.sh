# Sourced by shell tests: waiting for a sign instead of sleeping a fixed time.
#
#   wait_for COMMAND [ARG...]   runs COMMAND every 50 ms until it succeeds; status 1 when it
#                               has not after a minute, a guard against a hang only (never a
#                               deadline for a slow machine)
#   wait_for_exit PID           waits the same way until the process PID has ended
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

process_ended() { ! kill -0 "$1" 2>/dev/null; }
wait_for_exit() { wait_for process_ended "$1"; }

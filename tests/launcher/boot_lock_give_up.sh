#!/usr/bin/env bash
# A second launcher on the same configuration directory: while another process holds the
# update lock it shows its window, retries, and closes after 3000 ms with the four lines.
set -u
bash "$SOURCE_DIR/scripts/xvfb.sh" bash "$SOURCE_DIR/tests/support/in_own_network.sh" bash -c '
source "$SOURCE_DIR/tests/launcher/boot_test_lib.bash"

one_image_lock_held
t0=$(date +%s%N)
start_launcher_window "$HOME_ROOT/launcher.stderr" "$launcher"
[ -n "$win" ] && pass "window shown while the lock is held elsewhere" || fail "no window"
launcher_window_exit
ms=$((($(date +%s%N) - t0) / 1000000))
release_lock
[ "$rc" -eq 0 ] && pass "exit code 0" || fail "exit code $rc"
[ "$ms" -ge 3000 ] && pass "gave up after ${ms} ms" || fail "gave up after only ${ms} ms"
expected=$(printf "\nSorry, it looks like there'"'"'s another version of the launcher downloading\nupdates right now.  Please try again when it'"'"'s finished.\n\n_")
[ "$(count_block "${expected%_}")" = 1 ] &&
  [ "$(count_lines "updates right now.  Please try again when it'"'"'s finished.")" = 1 ] &&
  pass "the four lines, once" ||
  fail "log: $(cat "$log")"
started client_1.9 && fail "an image started"
finish
'

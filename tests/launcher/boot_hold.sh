#!/usr/bin/env bash
# The options text holds the boot: with Escape pressed before the update run has ended, no
# image starts until Escape hides the text again. The update lock is held by another process
# at start, so the run (and with it the boot) cannot come before the first Escape.
set -u
bash "$SOURCE_DIR/scripts/xvfb.sh" bash "$SOURCE_DIR/tests/support/in_own_network.sh" bash -c '
source "$SOURCE_DIR/tests/launcher/boot_test_lib.bash"

one_image_lock_held
start_launcher_window "$HOME_ROOT/launcher.stderr" "$launcher"
[ -n "$win" ] || fail "no window"
# The lock is released only once the options text is on screen (the picture of the window
# changes), so a slow machine cannot let the run and the boot come before the Escape.
picture() { xwd -silent -id "$win" 2>/dev/null | md5sum; }
settled() { local first; first=$(picture); sleep 0.2; before=$(picture); [ "$first" = "$before" ]; }
options_drawn() { [ "$(picture)" != "$before" ]; }
wait_for settled
xdotool windowfocus --sync "$win" key Escape
wait_for options_drawn || fail "options text not drawn"
release_lock
# The timer takes the lock and the run ends at once (no update host here) with the list
# error, its last line. From then on only the shown options text holds the boot: the check
# comes after that line and a hundred more wake-ups of the GUI thread (its timer ticks).
run_ended() { grep -q "^Error fetching update file " "$log"; }
wait_for run_ended || fail "no end of the update run in the log: $(cat "$log")"
wait_for_ticks $pid 100 || fail "the GUI thread did not wake after the run"
kill -0 $pid 2>/dev/null && ! started client_1.9 && pass "boot held while the options text shows" ||
  fail "boot not held"
xdotool windowfocus --sync "$win" key Escape
wait_for started client_1.9
started client_1.9 && pass "second Escape lets the boot run" || fail "no boot after second Escape"
launcher_window_exit
[ "$rc" -eq 0 ] || fail "exit code $rc"
# The lock taken late starts the run; at log level 1 neither lock line is logged.
grep -E "^(OnInit\(\), unable to get|OnTimer\(\), late start)" "$log" && fail "lines above level 1 logged"
finish
'

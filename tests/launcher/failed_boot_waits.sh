#!/usr/bin/env bash
# Every image failing to start: the boot step runs once per finished update run. The window
# then stays open with its keys; the log holds the step's lines once and stops growing;
# bootname.txt is not rewritten. 'B' starts a new update run, after which exactly one more
# step runs; 'Q' ends the launcher with code 0.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
run_update_test '
stamp() { stat -c "%i %Y %Z %s" "$1" 2>/dev/null; }
final="Sorry, no valid executables found - cannot start game."
closing="If this message continues to occur, please notify the game admin."
# steps_logged N: N steps have logged their closing line.
steps_logged() { [ "$(count_lines "$closing")" -ge "$1" ]; }

fresh_home
# Two images that no kernel can execute: one on the server, one already on disk.
printf "not a program\n" > "$pub/client_2.0"
site_list client_2.0
mkdir -p "$exe"
printf "not a program either\n" > "$exe/client_1.0"
{
  printf "# manifest\n#\n#\n#\n\n"
  printf "%s %10d %s\n" 0123456789abcdef0123456789abcdef01234567 "$(stat -c %s "$exe/client_1.0")" client_1.0
} > "$exe/update_manifest.lst"

: > "$access"
"$launcher" > "$HOME/stdout" 2>&1 &
pid=$!
win=$(find_window)
[ -n "$win" ] || fail "no window"
wait_for steps_logged 1 || fail "no boot step: $(cat "$log")"
# The step has ended once its closing line is there. A repeated step would come on a later
# tick: the checks look after a hundred more wake-ups of the GUI thread (its timer ticks).
size=$(stat -c %s "$log")
boot_file=$(stamp "$cfg/bootname.txt")
wait_for_ticks "$pid" 100
kill -0 "$pid" 2>/dev/null && pass "the launcher waits after a step without a start" ||
  fail "the launcher ended after the failed step"
[ "$(stat -c %s "$log")" = "$size" ] && pass "the log does not grow while the window waits" ||
  fail "the log grew from $size to $(stat -c %s "$log") bytes"
[ "$(stamp "$cfg/bootname.txt")" = "$boot_file" ] && pass "bootname.txt not rewritten" ||
  fail "bootname.txt rewritten while waiting"
for line in "$final" \
    "Boot exec for filename '"'"'$exe/client_2.0'"'"' failed." \
    "Boot exec for filename '"'"'$exe/client_1.0'"'"' failed." \
    "If this message continues to occur, please notify the game admin."; do
  expect_line "first step" "$line"
done
[ "$(count_lines "Trying next in line.")" = 2 ] || fail "first step: $(cat "$log")"
[ "$(cat "$cfg/bootname.txt")" = client_1.0 ] || fail "bootname.txt: $(cat "$cfg/bootname.txt")"
expect_requests "first run" "$root_path/$list_name 200" "$root_path/client_2.0 200"

# B: beta-test mode on and a new run (the list again), then one more step, then quiet.
: > "$access"
xdotool windowfocus --sync "$win" key b
wait_for steps_logged 2 || fail "no step after the new run: $(cat "$log")"
size=$(stat -c %s "$log")
wait_for_ticks "$pid" 100
[ "$(stat -c %s "$log")" = "$size" ] && pass "quiet again after the second step" ||
  fail "the log grew after the second step"
[ "$(count_lines "$final")" = 2 ] && pass "one more step after the new run" ||
  fail "$(count_lines "$final") steps after B"
[ "$(count_lines "Boot exec for filename '"'"'$exe/client_2.0'"'"' failed.")" = 2 ] ||
  fail "second step lines: $(cat "$log")"
expect_requests "run after B" "$root_path/$list_name 200"
grep -q "beta_test_enable>1<" "$cfg/launcher.cfg" && pass "b switched beta-test mode on" ||
  fail "launcher.cfg: $(cat "$cfg/launcher.cfg")"

# Q ends the launcher, still running until then, with code 0.
running "$pid" || fail "the launcher had ended before q"
xdotool windowfocus --sync "$win" key q
wait_for_exit "$pid" || { fail "the launcher still ran a minute after q"; kill "$pid"; }
wait "$pid"
rc=$?
[ "$rc" = 0 ] && pass "q ends the waiting launcher with code 0" || fail "exit code $rc after q"
'

#!/usr/bin/env bash
# Boot selection and crash detection with the real launcher: which image starts, with which
# arguments, and what the crash-detect file and the log say.
set -u
bash "$SOURCE_DIR/scripts/xvfb.sh" bash "$SOURCE_DIR/tests/support/in_own_network.sh" bash -c '
source "$SOURCE_DIR/tests/launcher/boot_test_lib.bash"

# Two images: client_1.9 is greater than client_1.10 byte by byte and starts first, with
# exactly the name, "-l" and the launcher version; the recorder shows argv[0] itself.
new_home
make_image client_1.10
cp "$TOOLS_DIR/velk_args_recorder" "$exe/client_1.9"
chmod 600 "$exe/client_1.9"
list client_1.10
list client_1.9
export VELK_ARGS_FILE="$HOME/recorded_args"
run_launcher
unset VELK_ARGS_FILE
[ "$rc" -eq 0 ] || fail "two images: exit code $rc"
[ "$(cat "$HOME/recorded_args" 2>/dev/null)" = "$(printf "client_1.9\n-l\n1.097-gtk-rc4")" ] &&
  pass "client_1.9 started with name, -l, 1.097-gtk-rc4" ||
  fail "two images: arguments $(cat "$HOME/recorded_args" 2>/dev/null | tr "\n" " ")"
[ "$(cat "$cfg/bootname.txt")" = client_1.9 ] && pass "bootname.txt holds client_1.9" ||
  fail "bootname.txt: $(cat "$cfg/bootname.txt")"
[ "$(stat -c %a "$exe/client_1.9")" = 700 ] || fail "image mode $(stat -c %a "$exe/client_1.9")"
started client_1.10 && fail "client_1.10 started too"
# The earliest boot comes on the 51st tick of 20 ms.
[ "$run_ms" -ge 1000 ] && pass "boot after ${run_ms} ms" || fail "boot after only ${run_ms} ms"
# At the default log level 1 the lines meant for levels 2 and 3 stay out of the log.
grep -E "^(Loaded [0-9]+ entries|Got executable filename|Trying executable|OnInit\(\), unable)" "$log" &&
  fail "lines above level 1 logged"

# The greater name recorded as failed: skipped, the other one starts.
new_home
make_image client_1.10
make_image client_1.9
list client_1.10
list client_1.9
echo client_1.9 > "$cfg/bootname.txt"
run_launcher
[ "$rc" -eq 0 ] || fail "skip: exit code $rc"
started client_1.10 && ! started client_1.9 && pass "failed client_1.9 skipped, client_1.10 started" ||
  fail "skip: wrong image started"
[ "$(count_lines "Previous boot of image '"'"'client_1.9'"'"' failed.")" = 1 ] &&
  [ "$(count_lines "Skipping, will try older images.")" = 1 ] && pass "skip lines logged" ||
  fail "skip lines: $(cat "$log")"
[ "$(cat "$cfg/bootname.txt")" = client_1.10 ] || fail "bootname.txt after skip: $(cat "$cfg/bootname.txt")"
[ "$(sed -n 2,3p "$HOME/started_client_1.10.args" | tr "\n" " ")" = "-l 1.097-gtk-rc4 " ] ||
  fail "skip: arguments $(cat "$HOME/started_client_1.10.args")"

# One image only, recorded as failed: it is retried, never skipped. Rows: how often the
# manifest lists it (a second record of the same name is no other image; the image is
# started as its first record comes), and how the crash-detect file ends (without a line
# feed too).
for row in "once printf" "twice echo"; do
  set -- $row
  new_home
  make_image client_1.9
  list client_1.9
  [ "$1" = once ] || list client_1.9
  "$2" client_1.9 > "$cfg/bootname.txt"
  run_launcher
  [ "$rc" -eq 0 ] || fail "retry, listed $1: exit code $rc"
  started client_1.9 && pass "single failed image listed $1 started again" || fail "retry, listed $1: not started"
  [ "$(count_lines "Previous boot of image '"'"'client_1.9'"'"' failed.")" = 1 ] &&
    [ "$(count_lines "No other images, retrying.")" = 1 ] &&
    [ "$(count_lines "Skipping, will try older images.")" = 0 ] &&
    pass "listed $1: retry lines logged, no skip line" || fail "retry lines, listed $1: $(cat "$log")"
done

# The greater image recorded twice and as failed, beside another: both records of it are
# skipped and the other starts.
new_home
make_image client_1.9
make_image client_1.10
list client_1.9
list client_1.10
list client_1.9
echo client_1.9 > "$cfg/bootname.txt"
run_launcher
[ "$rc" -eq 0 ] || fail "skip twice listed: exit code $rc"
started client_1.10 && ! started client_1.9 && pass "failed image listed twice skipped for the other" ||
  fail "skip twice listed: wrong image started"
[ "$(count_lines "Skipping, will try older images.")" = 2 ] || fail "skip twice listed lines: $(cat "$log")"

# A damaged manifest line (a header comment without its "#", before every record) is
# reported and skipped: the records after it boot.
new_home
make_image client_1.9
list client_1.9
write_manifest
sed -i "2s/^# //" "$exe/update_manifest.lst"
timeout 120 "$launcher"
rc=$?
[ "$rc" -eq 0 ] && started client_1.9 && pass "damaged line skipped, client_1.9 started" ||
  fail "damaged line: exit code $rc, $(cat "$log")"
[ "$(count_lines "It contains a list of the files currently managed by the")" -ge 1 ] ||
  fail "damaged line not reported: $(cat "$log")"

# A read of the manifest that fails part-way (injected at its second read; the first
# brings the record of client_1.9 and a block of records of missing files) keeps the
# records read before it, and client_1.9 boots.
new_home
make_image client_1.9
list client_1.9
for i in $(seq 2000); do list "missing_$i" 10; done
write_manifest
bash "$SOURCE_DIR/tests/support/inject_fault.sh" -P "$exe/update_manifest.lst" \
  read:error=EIO:when=2 timeout 120 "$launcher"
rc=$?
[ "$rc" -eq 0 ] && started client_1.9 && pass "failed read part-way: client_1.9 started" ||
  fail "failed read part-way: exit code $rc, $(tail -n 20 "$log")"
[ "$(count_lines "Error in norq_file_manifest::load_file() - unable to read file '"'"'$exe/update_manifest.lst'"'"'.")" = 1 ] ||
  fail "failed read part-way not reported: $(tail -n 20 "$log")"

# An image that cannot be executed is logged and the next in line starts; a crash-detect
# file that cannot be written (here a folder) is logged and the starts go on.
new_home
make_image client_1.9
printf "not a program\n" > "$exe/client_2"
list client_2
list client_1.9
mkdir "$cfg/bootname.txt"
run_launcher
[ "$rc" -eq 0 ] || fail "exec failure: exit code $rc"
started client_1.9 && pass "next image started after a failed exec" || fail "exec failure: client_1.9 not started"
[ "$(count_lines "Boot exec for filename '"'"'$exe/client_2'"'"' failed.")" = 1 ] &&
  [ "$(count_lines "Trying next in line.")" = 1 ] && pass "failed exec lines logged" ||
  fail "exec failure lines: $(cat "$log")"
[ "$(count_lines "write_crash_detect_file(), unable to rename the new '"'"'$cfg/bootname.txt'"'"' into place: Is a directory.")" = 2 ] &&
  pass "unwritable crash-detect file logged for each start" || fail "crash-detect lines: $(cat "$log")"

# A beta image (beta-test mode off), a record of another size and a name that leads out of
# the executables folder are no candidates, though each is greater than client_1.9.
new_home
make_image client_1.9
make_image client_beta
make_image client_wrong_size
make_image client_1.9_outside
mv "$exe/client_1.9_outside" "$cfg/outside"
list client_beta
list client_wrong_size 5
printf "0123456789abcdef0123 %10d ../outside\n" "$(stat -c %s "$cfg/outside")" >> "$exe/update_manifest.lst.body"
list client_1.9
run_launcher
[ "$rc" -eq 0 ] || fail "filters: exit code $rc"
started client_1.9 && pass "client_1.9 started past beta, wrong-size and outside names" ||
  fail "filters: client_1.9 not started"
started client_beta && fail "beta image started"
started client_wrong_size && fail "wrong-size image started"
started client_1.9_outside && fail "image outside the folder started"
[ "$(count_lines "Skipping image '"'"'../outside'"'"', its name leads outside the executables folder.")" = 1 ] &&
  pass "outside name skipped with a log line" || fail "outside name: $(cat "$log")"

# With beta-test mode on ("-b") a beta image competes by name: client_beta > client_1.9.
new_home
make_image client_1.9
make_image client_beta
list client_1.9
list client_beta
write_manifest
timeout 120 "$launcher" -b
rc=$?
[ "$rc" -eq 0 ] || fail "beta on: exit code $rc"
started client_beta && ! started client_1.9 && pass "beta-test mode on: client_beta started" ||
  fail "beta on: wrong image started"

# No candidates at all: the five lines, the window closes and the launcher ends with 0.
new_home
make_image client_beta
make_image client_wrong_size
list client_beta
list client_wrong_size 5
run_launcher
[ "$rc" -eq 0 ] && pass "no candidates: exit code 0" || fail "no candidates: exit code $rc"
expected=$(printf "\nSorry, no executables found - cannot start game.\nThis launcher will attempt to download one if you restart it.\nIf this message continues to occur, please notify the game admin.\n\nSorry, no valid executables found - cannot start game.\nIf this message continues to occur, please notify the game admin.\n_")
[ "$(count_block "${expected%_}")" = 1 ] && [ "$(count_lines "Sorry, no executables found - cannot start game.")" = 1 ] &&
  pass "no candidates: the lines, once" ||
  fail "no candidates log: $(cat "$log")"
[ -e "$cfg/bootname.txt" ] && fail "no candidates: bootname.txt written"

# No manifest at all: the same.
new_home
rm -f "$exe/update_manifest.lst.body"
touch "$exe/update_manifest.lst.body"
run_launcher
[ "$rc" -eq 0 ] && [ "$(count_lines "Sorry, no executables found - cannot start game.")" = 1 ] &&
  pass "empty manifest: window closes with 0" || fail "empty manifest: rc $rc, $(cat "$log")"

finish
'

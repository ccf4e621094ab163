#!/usr/bin/env bash
# The launcher window closed through the window manager protocol (a WM_DELETE_WINDOW client
# message, as a close button sends it) while an update run goes on, at several moments:
# before the list arrives, early and late in a slow download of a large image, after the
# run with the boot held back; and 'q' during the download. Each time the launcher ends
# with code 0 and no sanitizer report, boots nothing, leaves the executables folder
# consistent (every listed image complete, the previous image intact), and the next start,
# with the server gone, boots the last good image.
# Run from an ASan build folder (BUILD_DIR) the test's guard (run_test.sh) also fails it on
# any sanitizer report of these runs, use-after-free included. Its leak check runs where a
# launcher ends by exit or boots an image: the next starts, and a close or a 'q' whose
# update thread stops at a safe point within the stop wait (the download cases) or has
# ended (after the run). A stop that waits out the 3000 ms ends the process with _exit,
# which has no leak check: before the list arrives (the thread waits on the network) and
# every slow-disk case (their dry run, untraced, has it).
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
run_update_test '
python=${PYTHON3:-/usr/bin/python3}

# wm_close WINDOW: sends WM_PROTOCOLS/WM_DELETE_WINDOW to the window, through libX11.
wm_close() {
  "$python" - "$1" <<"PY"
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
if not x.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event)):
    sys.exit("XSendEvent failed")
x.XFlush(display)
x.XCloseDisplay(display)
PY
}

# still_running: the launcher is still running as its window is closed (or 'q' pressed); an
# end of its own before that would not be the end that the case checks.
still_running() { running "$pid" || fail "$label: the launcher had ended before its window was closed"; }

tmp_at_least() { [ "$(stat -c %s "$exe/download.tmp" 2>/dev/null || echo 0)" -ge "$1" ]; }
listed() { grep -q " $1\$" "$exe/update_manifest.lst" 2>/dev/null; }

# start_launcher [ARGS...]: the launcher in the background on the home of the case; sets
# pid and win, its standard error in $HOME/stdout. A start that could not reach the display
# is tried once more (start_launcher_window, display_retry.sh).
start_launcher() {
  : > "$access"
  rm -f "$HOME"/started_*
  start_launcher_window "$HOME/stdout" timeout 60 "${launcher_wrap[@]}" "$launcher" "$@"
  [ -n "$win" ] || fail "$label: no window"
}

# ended_cleanly: the launcher has ended with code 0 without booting anything; the
# executables folder is consistent. (A sanitizer report fails the test through its guard.)
ended_cleanly() {
  launcher_window_exit
  [ "$rc" = 0 ] && pass "$label: exit code 0" || fail "$label: exit code $rc; log: $(tail -n 5 "$log")"
  ls "$HOME" | grep -q "^started_" && fail "$label: an image was booted after the window closed"
  cmp -s "$exe/client_1.0" "$pub/client_1.0" && listed client_1.0 ||
    fail "$label: the previous image or its record was damaged"
  local line n=0
  while read -r line; do
    case "$line" in "#"*|"") continue ;; esac
    n=$((n + 1))
    set -- $line
    [ "$#" = 3 ] && [ ${#1} = 40 ] && cmp -s "$exe/$3" "$pub/$3" ||
      fail "$label: manifest line \"$line\" does not describe a complete image"
  done < "$exe/update_manifest.lst"
  [ "$n" -ge 1 ] && pass "$label: manifest consistent ($n records)" || fail "$label: empty manifest"
}

# next_start_boots NAME [ARGS...]: with the server gone the next start boots NAME.
next_start_boots() {
  local name=$1
  shift
  bash "$demo" stop
  update_run "$@"
  expect_boot "$label, next start" "$name"
  slow_server $rate
}

# A case starts from a home in which client_1.0 was installed by an earlier run.
new_case() {
  label=$1
  [ "$HOME" = "$template" ] || rm -rf "$HOME"  # the partial download of the last case
  export HOME=$(mktemp -d "$HOME_ROOT/home.XXXXXX")
  cp -a "$template/." "$HOME/"
  cfg="$HOME/.Quorvane"
  exe="$cfg/executables"
  log="$cfg/pellix_launcher_log.txt"
}

fresh_home
template=$HOME
publish client_1.0
site_list client_1.0
update_run
expect_boot "installing client_1.0" client_1.0
rm -f "$HOME"/started_* "$HOME/stdout"

if [ "${WINDOW_CLOSE_CASES:-network}" = network ]; then
# The new image, about 200 MB, sent at 20 MB/s: progress reports come fast enough that a
# closed window would be reached between its deletion and the end of the process.
rate=20m
publish client_2.0 1 200000000
site_list client_2.0 client_1.0
slow_server $rate

# Closed at several points of the download.
for at in 1 20000000 80000000 150000000; do
  new_case "closed with $at bytes downloaded"
  start_launcher
  wait_for tmp_at_least "$at" || fail "$label: no download"
  still_running
  wm_close "$win"
  ended_cleanly
  next_start_boots client_1.0
done

new_case "q during the download"
start_launcher
wait_for tmp_at_least 60000000 || fail "$label: no download"
still_running
xdotool windowfocus --sync "$win" key q
ended_cleanly
next_start_boots client_1.0

# Two files in one run (beta-test mode): the small beta image is put in place first; the
# window closes while the large one downloads. The run records the image it placed before
# it stops, so the next start boots it.
publish client_beta_2.1
site_list client_beta_2.1 client_2.0 client_1.0
new_case "closed after one of two files"
start_launcher -b
wait_for tmp_at_least 20000000 || fail "$label: no download"
still_running
wm_close "$win"
ended_cleanly
listed client_beta_2.1 && pass "$label: the placed image is recorded" ||
  fail "$label: placed image not in the manifest: $(cat "$exe/update_manifest.lst")"
next_start_boots client_beta_2.1 -b
site_list client_2.0 client_1.0

# After the run, with the boot held back by the options text: the new image is in place
# and listed, and boots next time.
new_case "after the run"
start_launcher
xdotool windowfocus --sync "$win" key Escape
wait_for listed client_2.0 || fail "$label: the run did not end"
sleep 0.5
still_running
wm_close "$win"
ended_cleanly
listed client_2.0 && cmp -s "$exe/client_2.0" "$pub/client_2.0" && pass "$label: new image in place" ||
  fail "$label: new image missing"
next_start_boots client_2.0

# Before the list arrives: a server that takes the connection and never answers. The run
# waits on the network; the launcher still ends with code 0 (within its stop wait).
new_case "before the list arrives"
bash "$demo" stop
rm -f "$HOME/listening" "$HOME/accepted"
"$python" -c "
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((\"127.0.0.1\", 80))
s.listen(5)
open(sys.argv[1], \"w\").close()
c, _ = s.accept()
open(sys.argv[2], \"w\").close()
time.sleep(120)
" "$HOME/listening" "$HOME/accepted" &
silent=$!
wait_for test -e "$HOME/listening" || fail "$label: the silent server did not start"
start_launcher
wait_for test -e "$HOME/accepted" || fail "$label: no connection"
still_running
wm_close "$win"
ended_cleanly
kill "$silent"
wait "$silent" 2>/dev/null
slow_server $rate
next_start_boots client_1.0

else
# Closed while the disk is slow: one sync of the run (of the new image before its rename,
# of the folder after it, of the manifest that records it) takes 6 s, longer than the
# stop wait. The sync is not cut: the process ends once the work on the disk is done, with
# the placed image recorded and no temporary file left.
publish client_3.0
site_list client_3.0 client_1.0
slow_server ""
# The sync is held by the LD_PRELOAD shim of inject_on (no tracer), which creates
# $HOME/held as the held sync begins. These runs end through the stop after the 3000 ms
# wait (_exit): no leak check. The dry run (trace_run: traced, and untraced in a clone of
# the same home, so that its run gets the leak check) tells how many syncs of such a file
# the run makes (the first, or the last).
new_case "slow-disk cases"
trace_run "$label" client_3.0
syncs_of() { trace_query fsync "$1" | wc -l; }
# Each row: what, which of its syncs, the file in the executables folder ("." the folder),
# how many the dry run saw.
for row in "the image|1|download.tmp|$(syncs_of /download.tmp)" \
           "its folder|1|.|$(syncs_of "/executables>")" \
           "the manifest|$(syncs_of /update_manifest.lst.)|update_manifest.lst.??????|1"; do
  IFS="|" read -r what n file seen <<< "$row"
  new_case "closed during a slow sync of $what"
  glob=$exe
  [ "$file" = . ] || glob="$exe/$file"
  [ "$seen" -gt 0 ] && [ "$n" -gt 0 ] || { fail "$label: no such sync in the run"; continue; }
  rm -f "$HOME/held"
  inject_on "$glob" "fsync:delay_enter=6000000:when=$n"
  launcher_wrap=(env INJECT_FAULT_MARK="$HOME/held" "${launcher_wrap[@]}")
  start_launcher
  no_inject
  wait_for test -e "$HOME/held" || fail "$label: the sync did not come"
  still_running
  wm_close "$win"
  ended_cleanly
  listed client_3.0 && cmp -s "$exe/client_3.0" "$pub/client_3.0" &&
    pass "$label: the placed image is recorded" ||
    fail "$label: client_3.0 not in place and recorded: $(cat "$exe/update_manifest.lst")"
  left=$(ls -A "$exe" | grep -E "^update_manifest\.lst\.|^download\.tmp$")
  [ -z "$left" ] && pass "$label: no temporary file left" || fail "$label: left behind: $left"
done
fi
'

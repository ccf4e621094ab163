#!/usr/bin/env bash
# kill -9 in the middle of an update run that fetches a new image slowly, then a start with
# the update server down, then an undisturbed run. A killed run never leaves a wrong-size
# or partial image to boot: every image that starts is byte for byte one that the server
# published, and the manifest gives it its size on disk; the undisturbed run ends with the
# new image.
#
#   kill_trials.sh [COUNT [SEED]]   COUNT trials (default 4, as CI runs it); the seed
#                                   (also KILL_TRIALS_SEED) chooses the kill points and is
#                                   printed, so that a failing series can be repeated
# Each trial's kill point is a byte count of the image: the launcher is killed as soon as
# its download.tmp holds that many bytes. The downloader writes the file through a buffer
# of 1 MiB, so the images are some MiB long and the kill comes right after the write that
# passed the chosen count. A trial counts only when the kill landed inside
# the download (download.tmp left with some but not all of the image's bytes); a trial
# whose kill missed (the run had ended, or the download had) is tried again, up to 3
# times, then fails. The missed attempt must first have passed every check a run gets
# (missed_attempt_ok), else the trial fails: its output is shown, its exit code is the
# one of an undisturbed run (0: the launcher replaced itself with the image, which ended
# with 0) or, when the kill came after the download, 137 (SIGKILL), every image it started
# is a published one, its output holds no sanitizer report and the test's guard holds no
# finding (display_retry.sh). Each attempt made again is noted.
# The trials take turns: a new image client_3.1 next to client_3.0, a new version of
# client_3.0 of the same size, and one of another size.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
hostile_script "$0" "$@"
count=${2:-4}
seed=${3:-${KILL_TRIALS_SEED:-$(($(date +%s) % 32768))}}
echo "kill trials: $count, seed $seed (rerun: KILL_TRIALS_SEED=$seed)"
RANDOM=$seed
padding=6000000
rate=1500000

installed_base "$padding"
publish client_3.0 2 "$padding"
cp "$pub/client_3.0" "$HOME_ROOT/client_3.0.new"
publish client_3.0 3 $((padding + 5000))
cp "$pub/client_3.0" "$HOME_ROOT/client_3.0.resized"
publish client_3.1 2 "$padding"
cp "$pub/client_3.1" "$HOME_ROOT/client_3.1.new"

# site_for TRIAL: the site's list and images for a trial; sets want, the file that an
# undisturbed run then boots.
site_for() {
  case $(($1 % 3)) in
    0)
      cp "$old" "$pub/client_3.0"
      want="$HOME_ROOT/client_3.1.new"
      site_list client_3.1 client_3.0
      fault "$root_path/client_3.1" rate "$rate"
      ;;
    1) want="$HOME_ROOT/client_3.0.new" ;;
    2) want="$HOME_ROOT/client_3.0.resized" ;;
  esac
  if [ $(($1 % 3)) != 0 ]; then
    cp "$want" "$pub/client_3.0"
    site_list client_3.0
    fault "$root_path/client_3.0" rate "$rate"
  fi
}

# kill_at_bytes PID FILE BYTES: kills PID with SIGKILL as soon as FILE holds BYTES bytes or
# more; prints the size it saw then, or "ended" when the process ended first.
kill_at_bytes() {
  "$PYTHON3" - "$@" <<'PY'
import os, signal, sys, time
pid, path, target = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])

def ended():
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True

while True:
    try:
        size = os.stat(path).st_size
    except OSError:
        size = 0
    if size >= target:
        os.kill(pid, signal.SIGKILL)
        print(size)
        break
    if ended():
        print("ended")
        break
    time.sleep(0.002)
PY
}

# check_booted LABEL: every image the last run started is a complete published image.
check_booted() {
  local f name ok
  for f in "$HOME"/started_*.image; do
    [ -e "$f" ] || continue
    name=${f#"$HOME"/started_}
    name=${name%.image}
    ok=0
    for good in "$HOME_ROOT/$name".*; do cmp -s "$good" "$f" && ok=1; done
    [ "$ok" = 1 ] && pass "$1: $name booted complete" || fail "$1: $name booted with $(stat -c %s "$f") bytes not published"
  done
}

# missed_attempt_ok LABEL SEEN CODE: the attempt whose kill missed (the watcher saw SEEN,
# the run ended with CODE) passed every check; its output is shown before its home goes.
missed_attempt_ok() {
  local label=$1 seen=$2 code=$3 ok=1 before=$failures why
  echo "--- $label: the output of the attempt:"
  cat "$HOME/stdout"
  echo "---"
  case $seen:$code in
    ended:0 | [0-9]*:0 | [0-9]*:137) ;;
    *)
      ok=0
      fail "$label: exit code $code (the watcher saw: $seen); an undisturbed run ends with 0, one killed after its download with 137"
      ;;
  esac
  check_booted "$label"
  [ "$failures" = "$before" ] || ok=0
  if ! why=$(attempt_clean "$HOME/stdout"); then
    ok=0
    fail "$label: not tried again, the guard found: $why"
  fi
  [ "$ok" = 1 ]
}

for trial in $(seq 1 "$count"); do
  clear_faults
  site_for "$trial"
  # The kill point: between a twentieth and four fifths of the image's bytes.
  size=$(stat -c %s "$want")
  at=$((size / 20 + RANDOM * (size * 3 / 4) / 32768))
  label="trial $trial (kill at $at of $size bytes)"
  landed=""
  for attempt in 1 2 3; do
    clone_home "$base"
    rm -f "$HOME"/started_* "$exe/download.tmp"  # only this run's bytes count
    "$launcher" > "$HOME/stdout" 2>&1 &
    pid=$!
    seen=$(kill_at_bytes "$pid" "$exe/download.tmp" "$at")
    wait "$pid" 2> /dev/null
    code=$?
    left=$(stat -c %s "$exe/download.tmp" 2> /dev/null || echo 0)
    if [ "$seen" != ended ] && [ "$left" -gt 0 ] && [ "$left" -lt "$size" ]; then
      landed=1
      break
    fi
    echo "note: $label, attempt $attempt: the kill missed the download (watcher saw: $seen," \
      "download.tmp then held $left bytes, exit code $code)"
    missed_attempt_ok "$label, attempt $attempt" "$seen" "$code" || landed=failed
    rm -rf "$HOME"
    [ -z "$landed" ] || break
    [ "$attempt" = 3 ] || echo "note: $label, attempt $attempt passed every check; trying the trial again"
  done
  if [ "$landed" = failed ]; then
    continue
  elif [ -z "$landed" ]; then
    fail "$label: no kill landed inside the download in 3 attempts"
    continue
  fi
  [ "$code" = 137 ] && pass "$label: killed inside the download (download.tmp held $left of $size bytes)" ||
    fail "$label: the run killed inside the download ended with code $code, not 137 (SIGKILL)"
  check_booted "$label"
  echo "$label: manifest: $(grep -v '^#' "$exe/update_manifest.lst" | awk 'NF { printf "%s %s; ", $2, $3 }')"

  # A start with the server down boots a complete image that the manifest describes.
  hostile_stop
  update_run
  hostile_start
  name=$(ls "$HOME" | sed -n 's/^started_\(.*\)\.image$/\1/p' | head -n1)
  expect_boots_one_of "$label, server down" "${name:-client_3.0}" "$HOME_ROOT/${name:-client_3.0}".*

  # An undisturbed run ends with the new image.
  clear_faults
  update_run
  name=$(basename "$want")
  name=${name%.*}
  expect_boot "$label, undisturbed" "$name"
  cmp -s "$want" "$(booted_image "$name")" && pass "$label, undisturbed: the new $name booted" ||
    fail "$label, undisturbed: the new $name not booted"
  rm -rf "$HOME"
done
echo "kill trials: $count, seed $seed"

#!/usr/bin/env bash
# kill -9 at random moments of an update run that fetches a new image slowly, then a start
# with the update server down, then an undisturbed run. A killed run never leaves a
# wrong-size or partial image to boot: every image that starts is byte for byte one that
# the server published, and the manifest gives it its size on disk; the undisturbed run
# ends with the new image.
#
#   kill_trials.sh [COUNT [SEED]]   COUNT trials (default 4, as CI runs it); the seed is
#                                   printed so that a failing series can be repeated
# The trials take turns: a new image client_3.1 next to client_3.0, a new version of
# client_3.0 of the same size, and one of another size.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
hostile_script "$0" "$@"
count=${2:-4}
seed=${3:-$(($(date +%s) % 32768))}
echo "kill trials: $count, seed $seed"
RANDOM=$seed
padding=150000
rate=60000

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

# The length of an undisturbed slow run, over which the moments of the kills spread.
clone_home "$base"
site_for 2
t0=$(date +%s%N)
update_run
span_ms=$((($(date +%s%N) - t0) / 1000000))
expect_boot "undisturbed slow run" client_3.0
echo "an undisturbed slow run takes $span_ms ms"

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

killed=0
for trial in $(seq 1 "$count"); do
  clear_faults
  clone_home "$base"
  site_for "$trial"
  # Also a little beyond the end, for the last steps of a run that went faster.
  delay_ms=$((RANDOM * (span_ms + 500) / 32768))
  label="trial $trial (kill after $delay_ms ms)"
  rm -f "$HOME"/started_*
  "$launcher" > "$HOME/stdout" 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  if kill -9 "$pid" 2> /dev/null; then killed=$((killed + 1)); else echo "note: $label: the run had ended"; fi
  wait "$pid" 2> /dev/null
  check_booted "$label"
  echo "$label: download.tmp $(stat -c %s "$exe/download.tmp" 2> /dev/null || echo absent)," \
    "manifest: $(grep -v '^#' "$exe/update_manifest.lst" | awk 'NF { printf "%s %s; ", $2, $3 }')"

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
echo "kill trials: $count runs, $killed killed before they ended"

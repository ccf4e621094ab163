#!/usr/bin/env bash
# The launcher window seen from outside, on a private 1280x1024 Xvfb display: its place
# (xwininfo), its pixels (a screenshot taken with ImageMagick's import), the keys
# Escape, 'b' and 'q' (xdotool), launcher.cfg and the exit code.
# One screenshot is kept as an artefact in $BUILD_DIR/test-artefacts/.
set -euo pipefail

if [ -z "${LAUNCHER_WINDOW_ON_XVFB:-}" ]; then
  export LAUNCHER_WINDOW_ON_XVFB=1
  exec bash "$SOURCE_DIR/scripts/xvfb.sh" bash "$0" "$@"
fi

work=$(mktemp -d)
launcher_pid=
cleanup() {
  # The launcher, and the relay of its standard error, end with the test.
  if [ -n "$launcher_pid" ]; then stop_launcher_window; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME"
bash "$SOURCE_DIR/tests/support/home_with_failing_image.sh" "$HOME"
artefacts="$BUILD_DIR/test-artefacts"
mkdir -p "$artefacts"
picture="$SOURCE_DIR/resources/background.png"

fail() {
  echo "FAIL: $*" >&2
  echo "--- debug log" >&2
  cat "$HOME/.Quorvane/pellix_launcher_log.txt" >&2 2>/dev/null || true
  exit 1
}

# The frame's top-left corner on the screen: centred on 1280x1024.
fx=400
fy=362

shoot() { import -window root "png:$1"; }

# "R,G,B" of one screen pixel.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

# Number of near-white pixels in a rectangle (w, h, x, y) of a screenshot.
white_pixels() {
  convert "$1" -crop "${2}x${3}+${4}+${5}" +repage -colorspace gray -threshold 85% \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

# White pixels on status line n (1 to 3): 460 x 15 at (10, 215 + 15 n) in the frame.
line_white() { white_pixels "$1" 460 15 $((fx + 10)) $((fy + 215 + 15 * $2)); }

source "$SOURCE_DIR/tests/support/wait_for.sh"
source "$SOURCE_DIR/tests/support/shell_checks.sh"

# Takes screenshots until the condition (a command on the screenshot) holds; a minute at
# most, a guard against a hang.
shot_holds() { shoot "$1" && "${@:2}" "$1"; }
wait_for_screen() { wait_for shot_holds "$@"; }

# The launcher runs in a private network namespace (its update run stays on loopback);
# the X server stays outside.
source "$SOURCE_DIR/tests/support/display_retry.sh"
start_launcher_window "$work/launcher.stderr" bash "$SOURCE_DIR/tests/support/in_own_network.sh" "$BUILD_DIR/launcher"
launcher_pid=$pid
wid=$win

# Show the options text at once: while it is shown the launcher does not boot, so the
# window stays up for the checks that follow.
[ -n "$wid" ] || ! process_ended "$launcher_pid" || fail "the launcher ended before its window appeared"
[ -n "$wid" ] || fail "no window named 'Quorvane Launcher'"
xdotool windowfocus --sync "$wid"
xdotool key Escape

# Place and size: (400, 362), 480 x 300.
info=$(xwininfo -id "$wid")
grep -q "Absolute upper-left X:  $fx\$" <<<"$info" || fail "frame x: $info"
grep -q "Absolute upper-left Y:  $fy\$" <<<"$info" || fail "frame y: $info"
grep -q "Width: 480\$" <<<"$info" || fail "frame width: $info"
grep -q "Height: 300\$" <<<"$info" || fail "frame height: $info"
echo "xwininfo: frame at ($fx, $fy), 480 x 300"

# After Escape: line 1 empty (beta-test mode off), lines 2 and 3 hold white text.
options_shown() { [ "$(line_white "$1" 1)" -eq 0 ] && [ "$(line_white "$1" 2)" -gt 20 ] && [ "$(line_white "$1" 3)" -gt 20 ]; }
shot="$work/options.png"
wait_for_screen "$shot" options_shown || fail "options text not shown after Escape (white pixels: $(line_white "$shot" 1) $(line_white "$shot" 2) $(line_white "$shot" 3))"
cp "$shot" "$artefacts/launcher_window.png.tmp.$$"
mv -f "$artefacts/launcher_window.png.tmp.$$" "$artefacts/launcher_window.png"
echo "screenshot: $artefacts/launcher_window.png"

# The bar: 460 x 10 at (10, 280), all in its rest colour (32, 32, 32).
bar_colours=$(convert "$shot" -crop "460x10+$((fx + 10))+$((fy + 280))" +repage -format '%k' info:)
[ "$bar_colours" = 1 ] || fail "bar has $bar_colours colours"
for p in "10 280" "469 289" "240 285"; do
  set -- $p
  [ "$(pixel "$shot" $((fx + $1)) $((fy + $2)))" = "32,32,32" ] || fail "bar pixel at $1,$2: $(pixel "$shot" $((fx + $1)) $((fy + $2)))"
done
# Just outside the bar the picture is black.
[ "$(pixel "$shot" $((fx + 9)) $((fy + 285)))" = "0,0,0" ] || fail "left of the bar is not black"
[ "$(pixel "$shot" $((fx + 240)) $((fy + 290)))" = "0,0,0" ] || fail "below the bar is not black"

# The picture as drawn: each colour times its alpha (computed from the PNG itself).
points=(100 60 240 20 400 120 20 180 479 0 0 199 300 210 5 295)
drawn=$("${PYTHON3:-/usr/bin/python3}" "$SOURCE_DIR/resources/make_background.py" --drawn "$picture" "${points[@]}") ||
  fail "make_background.py --drawn ended with code $?"
mapfile -t expected <<<"$drawn"
[ "${#expected[@]}" -eq 8 ] || fail "make_background.py --drawn gave ${#expected[@]} lines"
for i in $(seq 0 7); do
  x=${points[$((2 * i))]}
  y=${points[$((2 * i + 1))]}
  want=$(echo "${expected[$i]}" | tr ' ' ,)
  got=$(pixel "$shot" $((fx + x)) $((fy + y)))
  [ "$got" = "$want" ] || fail "picture pixel $x,$y: screen $got, expected $want"
done
echo "screenshot: bar in (32, 32, 32), white text on lines 2 and 3, picture drawn times its alpha"

# 'b': beta-test mode on; line 1 shows the configuration directory.
xdotool key b
beta_shown() { [ "$(line_white "$1" 1)" -gt 20 ]; }
wait_for_screen "$work/beta.png" beta_shown || fail "line 1 stayed empty after 'b'"
expected_cfg=$(printf '%s\n' '<?xml version="1.0" encoding="ISO-8859-1"?>' '<launcher_config>' \
  '  <launcher_version>1.097-gtk-rc4</launcher_version>' '  <beta_test_enable>1</beta_test_enable>' \
  '</launcher_config>')
cfg="$HOME/.Quorvane/launcher.cfg"
[ "$(cat "$cfg")" = "$expected_cfg" ] || fail "launcher.cfg after 'b': $(cat "$cfg")"
[ "$(tail -c 2 "$cfg" | od -An -c | tr -d ' ')" = '\n\n' ] || fail "launcher.cfg does not end in an empty line"
echo "'b': line 1 shows the configuration directory; launcher.cfg rewritten with beta_test_enable 1"

# 'q': the launcher, still running until then, ends with code 0.
running "$launcher_pid" || fail "the launcher had ended before 'q'"
xdotool key q
launcher_window_exit
launcher_pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after 'q'"
echo "'q': exit code 0"

if grep -qi "assertion" "$HOME/.Quorvane/pellix_launcher_log.txt" 2>/dev/null; then
  fail "toolkit assertion in the debug log"
fi
echo "PASS"

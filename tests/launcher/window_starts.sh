#!/usr/bin/env bash
# The launcher opens its window on a display and leaves with code 0 on 'q'. It runs in a
# private network namespace (its update run stays on loopback); the X server stays outside.
# Every wait is a guard against a hang only.
set -u
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
bash "$SOURCE_DIR/tests/support/home_with_failing_image.sh" "$HOME" || exit 1
bash "$SOURCE_DIR/scripts/xvfb.sh" bash -c '
  source "$SOURCE_DIR/tests/support/wait_for.sh"
  source "$SOURCE_DIR/tests/support/display_retry.sh"
  source "$SOURCE_DIR/tests/support/shell_checks.sh"
  start_launcher_window "$HOME/launcher.stderr" bash "$SOURCE_DIR/tests/support/in_own_network.sh" "$BUILD_DIR/launcher"
  [ -n "$win" ] || { echo "FAIL: no window"; stop_launcher_window; exit 1; }
  xwininfo -id "$win" | grep -E "Width|Height"
  running $pid || { launcher_window_exit; echo "FAIL: the launcher had ended before q, with exit code $rc"; exit 1; }
  xdotool windowfocus --sync "$win" key q
  wait_for_exit $pid || { echo "FAIL: still running"; stop_launcher_window; exit 1; }
  launcher_window_exit
  [ $rc -eq 0 ] || { echo "FAIL: exit code $rc"; exit 1; }
  echo ok
'

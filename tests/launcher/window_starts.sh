#!/usr/bin/env bash
# The launcher opens its window on a display and leaves with code 0 on 'q'.
set -u
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
bash "$SOURCE_DIR/scripts/xvfb.sh" bash -c '
  "$BUILD_DIR/launcher" & pid=$!
  win=""
  for _ in $(seq 1 600); do
    win=$(xdotool search --name "^Quorvane Launcher$" 2>/dev/null | head -n1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "FAIL: no window"; kill $pid; exit 1; }
  xwininfo -id "$win" | grep -E "Width|Height"
  xdotool windowfocus --sync "$win" key q
  for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "FAIL: still running"; kill $pid; exit 1; fi
  wait $pid; rc=$?
  [ $rc -eq 0 ] || { echo "FAIL: exit code $rc"; exit 1; }
  echo ok
'

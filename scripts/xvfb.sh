#!/usr/bin/env bash
# Runs a command on a private Xvfb display (1280x1024x24) and stops the server afterwards.
# Xvfb picks a free display number itself (-displayfd), so many of these can run at once.
# -noreset: by default the server resets itself each time its last client leaves, and a
# program that connects then waits until the reset is over (a new keymap compiled by an
# xkbcomp run, slow on a busy machine); the programs of a test come and go one after the
# other, so each of them would meet a server in the middle of its reset.
set -u
dir=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp -auth /dev/null 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
# Xvfb reports its display once it listens; the minute only guards against a hang.
for _ in $(seq 1 1200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "xvfb.sh: Xvfb did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
# The command starts only once the server has answered a client of its own; the minute
# only guards against a hang.
if ! timeout 60 xdpyinfo > /dev/null 2> "$dir/xdpyinfo.err"; then
  echo "xvfb.sh: the X server on $DISPLAY does not answer a client" >&2
  cat "$dir/xdpyinfo.err" "$dir/xvfb.log" >&2
  exit 1
fi
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset WAYLAND_DISPLAY
"$@"

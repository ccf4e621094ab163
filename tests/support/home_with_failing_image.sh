#!/usr/bin/env bash
# home_with_failing_image.sh HOME: makes the launcher's configuration directory in HOME with
# one listed image, client_0.1, that no kernel can execute. Its boot step then fails and
# the window stays open with its keys, however soon the update run ends (in a private
# network namespace it ends at once, and a test that needs the window may not be quick
# enough to hold the boot with Escape first).
set -eu
exe="$1/.Quorvane/executables"
mkdir -p "$exe"
chmod 700 "$1/.Quorvane" "$exe"
printf 'not a program\n' > "$exe/client_0.1"
{
  printf '# This is an automatically generated file - do not modify\n#\n#\n#\n\n'
  printf '%s %10d %s\n' 0123456789abcdef0123456789abcdef01234567 "$(stat -c %s "$exe/client_0.1")" client_0.1
} > "$exe/update_manifest.lst"

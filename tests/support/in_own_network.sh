#!/usr/bin/env bash
# Runs a command in a private network namespace whose only interface is loopback (up), so
# that a test of the real launcher or updater thread can never reach the update host or any
# other address outside the machine, and its result does not depend on the network.
# An X server started inside no longer sees the display numbers taken in other network
# namespaces, so two of them side by side may take the same number; each writes its
# compiled keymap to /var/lib/xkb/server-<display>.xkm, and one could read the half-written
# keymap of the other. A private mount namespace gives the command its own /var/lib/xkb.
# Needs root (unshare, mount).
set -u
if [ $# -eq 0 ]; then
  echo "usage: in_own_network.sh COMMAND [ARG...]" >&2
  exit 2
fi
exec unshare -n -m --propagation private bash -c '
  ip link set lo up || exit 1
  if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=0755 none /var/lib/xkb || exit 1; fi
  exec "$@"' _ "$@"

#!/usr/bin/env bash
# Runs a command in a private network namespace whose only interface is loopback (up), so
# that a test of the real launcher or updater thread can never reach the update host or any
# other address outside the machine, and its result does not depend on the network.
# The command's X server belongs outside (the program reaches it through its socket file):
# X servers started in namespaces of their own have been seen to leave a new client's
# connection unanswered.
# Needs root (unshare).
set -u
if [ $# -eq 0 ]; then
  echo "usage: in_own_network.sh COMMAND [ARG...]" >&2
  exit 2
fi
exec unshare -n bash -c 'ip link set lo up || exit 1; exec "$@"' _ "$@"

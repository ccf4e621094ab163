#!/usr/bin/env bash
# Runs a command in a private network and mount namespace from which nothing leaves the
# machine, and fails when the command tried. Every test that starts a server or the
# launcher, and the demo (scripts/demo-server.sh), runs its programs in here.
#
#   in_own_network.sh COMMAND [ARG...]
#
# Inside: loopback (up), and a link with an address and a default route through it, so
# that a connect or a send to an address off the machine is not turned away for want of a
# route but goes to that link, where a firewall rule refuses it at once (a TCP connect gets
# a reset, a UDP send an error) and counts it, over IPv4 and IPv6 alike. The link's own
# IPv6 housekeeping (neighbour discovery, multicast listener reports) is dropped uncounted,
# and it makes no address checks or router queries. /etc/resolv.conf is empty in here: a
# name lookup asks the name server on loopback (none), never one off the machine.
# When the command has ended, a count above 0 fails the run (exit code 1, whatever the
# command's own), with a message that gives the count; otherwise this exits with the
# command's status. IN_OWN_NETWORK=1 is set for the command.
#
# The command runs as a child of this script, which reads the count at its end: TERM, INT,
# HUP and QUIT sent to this script are passed on to it, and it is killed when this script
# is. The command's X server belongs outside (the program reaches it through its socket
# file): X servers started in namespaces of their own have been seen to leave a new
# client's connection unanswered.
# Needs root (unshare, ip, nft from nftables, mount).
set -u
if [ $# -eq 0 ]; then
  echo "usage: in_own_network.sh COMMAND [ARG...]" >&2
  exit 2
fi
if [ "$1" != --inside ]; then
  exec unshare -n -m --propagation private bash "$0" --inside "$@"
fi
shift

die() { echo "in_own_network.sh: $*" >&2; exit 1; }
command -v nft >/dev/null || die "nft not found (package nftables, see scripts/install-deps.sh)"
# The link's IPv6 settings, before it is made (set through /proc/sys: each program started
# costs time): no duplicate-address checks, no router queries.
for setting in default/accept_dad=0 default/accept_ra=0 default/router_solicitations=0 \
  default/disable_ipv6=0 all/disable_ipv6=0 lo/disable_ipv6=0; do
  echo "${setting#*=}" > "/proc/sys/net/ipv6/conf/${setting%=*}" || die "cannot set up IPv6"
done
ip -batch - <<'LINKS' || die "cannot make the guarded link"
link set lo up
link add own0 type veth peer name own1
address add 192.0.2.1/30 dev own0
address add 2001:db8::1/64 dev own0 nodad
link set own0 up
link set own1 up
route add default via 192.0.2.2 dev own0
route add ::/0 via 2001:db8::2 dev own0
LINKS
nft -f - <<'RULES' || die "cannot set up the firewall rule"
table inet own_network {
  counter off_machine { }
  chain refuse {
    meta l4proto tcp reject with tcp reset
    reject
  }
  chain output {
    type filter hook output priority 0; policy accept;
    oifname != "lo" icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert, mld-listener-report, mld2-listener-report } drop
    oifname != "lo" counter name "off_machine" goto refuse
  }
}
RULES
if [ -e /etc/resolv.conf ]; then
  mount --bind /dev/null /etc/resolv.conf || die "cannot empty /etc/resolv.conf"
fi

export IN_OWN_NETWORK=1
# In the background, so that this script can pass signals on while it waits (a shell runs
# no trap while a command runs in the foreground): standard input stays the script's, and
# INT and QUIT, which a shell ignores in background commands, are restored.
setpriv --pdeathsig KILL env --default-signal=INT,QUIT "$@" <&0 &
child=$!
for signal in TERM INT HUP QUIT; do
  trap 'kill -s '"$signal"' "$child" 2>/dev/null' "$signal"
done
while :; do
  wait "$child"
  rc=$?
  kill -0 "$child" 2>/dev/null || break  # a trap ended the wait, not the command
done
trap - TERM INT HUP QUIT

count=$(nft list counter inet own_network off_machine | sed -n 's/.*packets \([0-9][0-9]*\).*/\1/p')
[ -n "$count" ] || die "cannot read the count of packets sent off the machine (the command's exit code was $rc)"
if [ "$count" != 0 ]; then
  # The command's first line (the script of a "bash -c" may follow).
  echo "in_own_network.sh: FAIL - $count packet(s) were sent to addresses off the machine (refused); the command's exit code was $rc: ${*%%$'\n'*}" >&2
  exit 1
fi
exit "$rc"

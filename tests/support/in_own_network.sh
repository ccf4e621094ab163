#!/usr/bin/env bash
# Runs a command in private network, process and mount namespaces from which nothing leaves
# the machine and nothing outlives the command, and fails when the command tried either.
# Every test that starts a server or the launcher, and the demo (scripts/demo-server.sh),
# runs its programs in here; every test runs in the process part alone (run_test.sh).
#
#   in_own_network.sh [--host-network] COMMAND [ARG...]
#
# Inside: loopback (up), and a link with an address and a default route through it, so
# that a connect or a send to an address off the machine is not turned away for want of a
# route but goes to that link, where a firewall rule refuses it at once (a TCP connect gets
# a reset, a UDP send an error) and counts it, over IPv4 and IPv6 alike. The link's own
# IPv6 housekeeping (neighbour discovery, multicast listener reports) is dropped uncounted,
# and it makes no address checks or router queries. /etc/resolv.conf is empty in here: a
# name lookup asks the name server on loopback (none), never one off the machine.
# With --host-network the command keeps the caller's network and gets the process and
# mount namespaces alone.
#
# The command is the first process of the namespace after this script, which is the
# namespace's init. When the command has ended, every process still running in there (a
# child left in the background, one that detached itself with setsid or a double fork) is
# named and killed, and only then is the count read: a process that outlives the command
# fails the run, and so does a count above 0 (exit code 1, whatever the command's own,
# with a message that names the processes or gives the count); otherwise this exits with
# the command's status. Each such finding is also written into the test's guard folder
# ($TEST_GUARD_DIR, see run_test.sh), so that it fails the test whatever the test does with
# this script's exit code or output. IN_OWN_NETWORK=1 is set for the command (not with
# --host-network).
#
# TERM, INT, HUP and QUIT sent to this script are passed on to the command, and the
# namespace is killed when this script is. A shell has been seen to lose the status of a
# child that ended while a trap interrupted its wait, and to take the signal's code for the
# child's: so the init runs no trap (this script, outside, sends the signals to the command
# itself; the init notes its process id for that), and the status that this script passes
# on is the one the init notes as it ends, also for a signal that comes just as the command
# ends. The command's X server belongs outside the network namespace (the program reaches it through its socket file): X servers started in
# network namespaces of their own have been seen to leave a new client's connection
# unanswered.
# Needs root (unshare, ip, nft from nftables, mount).
set -u
die() { echo "in_own_network.sh: $*" >&2; exit 1; }

# finding TEXT: says TEXT on standard error and leaves it in the test's guard folder.
finding() {
  echo "in_own_network.sh: FAIL - $1" >&2
  if [ -n "${TEST_GUARD_DIR:-}" ]; then
    local f
    f=$(mktemp -p "$TEST_GUARD_DIR" finding.XXXXXX) && printf 'in_own_network.sh: %s\n' "$1" > "$f" ||
      echo "in_own_network.sh: cannot write into the guard folder $TEST_GUARD_DIR" >&2
  fi
}

# wait_passing_signals PID HANDLER: waits for the background process PID and sets rc to its
# status; TERM, INT, HUP and QUIT that reach this script meanwhile go to "HANDLER SIGNAL".
# (A shell runs no trap while a command runs in the foreground, so the wait is in a loop.)
wait_passing_signals() {
  local signal
  for signal in TERM INT HUP QUIT; do
    trap "$2 $signal" "$signal"
  done
  while :; do
    wait "$1"
    rc=$?
    kill -0 "$1" 2>/dev/null || break  # a trap ended the wait, not the process
  done
  # The process has ended: a signal that comes now is too late to pass on, and must not cut
  # what follows. A trap may have ended the wait just as the process ended: the status that
  # the shell kept for it is read once more, with no trap left to end that wait (the caller
  # prefers a status that it can read elsewhere, since the shell may have lost this one).
  trap '' TERM INT HUP QUIT
  wait "$1"
  rc=$?
}

if [ "${1:-}" != --inside ]; then
  network=(-n)
  if [ "${1:-}" = --host-network ]; then
    network=()
    shift
  fi
  if [ $# -eq 0 ]; then
    echo "usage: in_own_network.sh [--host-network] COMMAND [ARG...]" >&2
    exit 2
  fi
  # unshare forks the namespace's init (this script again) and ignores TERM and INT while it
  # waits; --kill-child ends the namespace, and every process in it, when unshare is killed.
  # The init notes in the folder $notes the command's process id, as seen inside (file
  # "command"), and, as it ends, its own exit status (file "status").
  notes=$(mktemp -d) || die "cannot make a temporary folder"
  unshare "${network[@]}" -p -f --kill-child -m --propagation private --mount-proc \
    bash "$0" --inside "$notes" ${network[0]:+--own-network} "$@" <&0 &
  ns=$!
  # to_command SIGNAL: the command is the init's child whose innermost process id is the
  # one noted (a process that the command left behind may be the init's child too). With
  # shell builtins only, so that signals that come one after the other are each passed on
  # at once. (A list in /proc ends with no newline: read gives it but says it met the end.)
  to_command() {
    local init="" inside="" children=() child line
    { read -r init _ < "/proc/$ns/task/$ns/children"; } 2>/dev/null
    { read -r inside < "$notes/command"; } 2>/dev/null
    [ -n "$init" ] && [ -n "$inside" ] || return 0
    { read -r -a children < "/proc/$init/task/$init/children"; } 2>/dev/null
    for child in "${children[@]}"; do
      while read -r line; do
        case $line in
          NSpid:*) [ "${line##*[[:space:]]}" != "$inside" ] || kill -s "$1" "$child" 2>/dev/null; break ;;
        esac
      done 2>/dev/null < "/proc/$child/status"
    done
    return 0
  }
  wait_passing_signals "$ns" to_command
  # The status that the init noted is the one to pass on: a shell has been seen to lose the
  # status of a child that ended while a trap interrupted its wait (here too, on a busy
  # machine). Without a note (the init was killed, or stopped before it could write one),
  # the status that the wait gave stands.
  status=""
  { read -r status < "$notes/status"; } 2>/dev/null
  [ -z "$status" ] || rc=$status
  rm -rf "$notes"
  exit "$rc"
fi
shift
notes=$1
shift
own_network=""
if [ "${1:-}" = --own-network ]; then
  own_network=1
  shift
fi

if [ -n "$own_network" ]; then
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
fi

# In the background, so that its process id can be noted for the signals sent from outside:
# standard input stays the script's, and INT and QUIT, which a shell ignores in background
# commands, are restored. The init itself has no handler for them, so it ignores them.
env --default-signal=INT,QUIT "$@" <&0 &
child=$!
echo "$child" > "$notes/command" || die "cannot note the command's process id in $notes"
wait "$child"
rc=$?

# The processes left in the namespace but this init (read with builtins only, so that no
# process of this script's own is among them), with their command lines; zombies have
# ended already.
left=() named=()
for proc in /proc/[0-9]*; do
  pid=${proc#/proc/}
  [ "$pid" != $$ ] || continue
  { read -r stat < "$proc/stat"; } 2>/dev/null || continue
  state=${stat##*) }
  [ "${state%% *}" != Z ] || continue
  { mapfile -d '' -t argv < "$proc/cmdline"; } 2>/dev/null
  left+=("$pid")
  named+=("$pid (${argv[*]:-?})")
done
if [ ${#left[@]} -gt 0 ]; then
  kill -KILL "${left[@]}" 2>/dev/null
  for pid in "${left[@]}"; do
    # Killed processes whose parent is gone become this init's, which reaps them; the
    # minute only guards against a hang.
    for _ in $(seq 1200); do
      { read -r stat < "/proc/$pid/stat"; } 2>/dev/null || break
      state=${stat##*) }
      [ "${state%% *}" != Z ] || break
      sleep 0.05
    done
  done
  finding "${#left[@]} process(es) outlived the command and were killed: $(printf '%s; ' "${named[@]}" | sed 's/; $//'); the command's exit code was $rc: ${*%%$'\n'*}"
  rc=1
fi

if [ -n "$own_network" ]; then
  count=$(nft list counter inet own_network off_machine | sed -n 's/.*packets \([0-9][0-9]*\).*/\1/p')
  [ -n "$count" ] || die "cannot read the count of packets sent off the machine (the command's exit code was $rc)"
  if [ "$count" != 0 ]; then
    # The command's first line (the script of a "bash -c" may follow).
    finding "$count packet(s) were sent to addresses off the machine (refused); the command's exit code was $rc: ${*%%$'\n'*}"
    rc=1
  fi
fi
echo "$rc" > "$notes/status" || echo "in_own_network.sh: cannot note the exit status in $notes" >&2
exit "$rc"

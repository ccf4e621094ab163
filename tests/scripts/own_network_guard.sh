#!/usr/bin/env bash
# The private network of the tests and the demo (tests/support/in_own_network.sh): a TCP
# connect and a UDP send to addresses off the machine, IPv4 or IPv6, are refused at once
# (no route timeout, no "network unreachable") and counted, and a count above 0 fails the run
# whatever the command's own status, with the count in its message; loopback traffic and
# name lookups count nothing; the command's status, standard input and the signals sent to
# the wrapper pass through. Nothing outlives the command: a process left running in there
# (in the background, detached with setsid, after a double fork) is killed before the count
# is read, named, and fails the run, so one that would send later cannot. Each finding also
# reaches the guard of the test around it (run_test.sh), which fails the test whatever the
# test did with the wrapper's exit code or output: the runs below that find something run
# under a guard of their own.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
guard="$SOURCE_DIR/tests/support/in_own_network.sh"
run_test="$SOURCE_DIR/tests/support/run_test.sh"
python=${PYTHON3:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! unshare -n true 2>/dev/null; then
  echo "skip - needs root for a private network namespace"
  exit 77
fi

# probe.py WHAT...: does each WHAT in turn and prints one line each.
#   tcp HOST PORT   a connect: "tcp HOST PORT: connected" or the error's name
#   udp HOST PORT   one datagram sent: "udp HOST PORT: sent" or the error's name
#   loopback        a connect and an exchange with a listener on 127.0.0.1, then on ::1
#   lookup NAME     a name lookup: "lookup NAME: found" or "not found"
#   sleep SECONDS   waits that long
# Every socket waits a minute at most, a guard against a hang only.
cat > "$work/probe.py" <<'PY'
import errno, socket, sys, time
args = sys.argv[1:]
while args:
    what = args.pop(0)
    try:
        if what in ("tcp", "udp"):
            host, port = args.pop(0), int(args.pop(0))
            label = "%s %s %d" % (what, host, port)
            family = socket.AF_INET6 if ":" in host else socket.AF_INET
            s = socket.socket(family, socket.SOCK_STREAM if what == "tcp" else socket.SOCK_DGRAM)
            s.settimeout(60)
            if what == "tcp":
                s.connect((host, port))
                print(label + ": connected")
            else:
                s.sendto(b"x", (host, port))
                print(label + ": sent")
        elif what == "loopback":
            label = "loopback"
            replies = []
            for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
                server = socket.socket(family)
                server.bind((address, 0))
                server.listen(1)
                c = socket.create_connection(server.getsockname()[:2], timeout=60)
                peer, _ = server.accept()
                c.sendall(b"ping")
                replies.append(peer.recv(4).decode())
            print(label + ": " + " ".join(replies))
        elif what == "sleep":
            label = "sleep"
            time.sleep(float(args.pop(0)))
        elif what == "lookup":
            label = "lookup " + args[0]
            try:
                socket.getaddrinfo(args.pop(0), 80)
                print(label + ": found")
            except socket.gaierror:
                print(label + ": not found")
    except OSError as e:
        print(label + ": " + (errno.errorcode.get(e.errno) or type(e).__name__))
PY

# run ARGS...: the wrapper's output (both streams) in $out, its exit code in $rc, under a
# guard of its own; $guarded holds the guard's exit code and what it said.
run() {
  out=$(bash "$run_test" bash -c 'bash "$0" "$@"; echo "wrapper exit code $?"' "$guard" "$@" 2>&1)
  guarded="$? $(grep '^run_test.sh: FAIL' <<< "$out" | cut -d';' -f1)"
  rc=$(sed -n 's/^wrapper exit code //p' <<< "$out")
  out=$(grep -v -e '^wrapper exit code ' -e '^run_test.sh: ' <<< "$out")
}

# --- Off the machine: refused at once and counted; the run fails with the count.
run "$python" "$work/probe.py" tcp 198.51.100.7 80 udp 198.51.100.7 53 tcp 2001:db8::7 80 \
  udp 2001:db8::7 53 loopback lookup updates.example.net
check "off the machine: what the program saw" "$(grep -v '^in_own_network.sh:' <<< "$out")" \
  "tcp 198.51.100.7 80: ECONNREFUSED
udp 198.51.100.7 53: EPERM
tcp 2001:db8::7 80: ECONNREFUSED
udp 2001:db8::7 53: EPERM
loopback: ping ping
lookup updates.example.net: not found"
check "off the machine: exit code" "$rc" 1
check "off the machine: the message" "$(grep '^in_own_network.sh:' <<< "$out" | cut -d';' -f1)" \
  "in_own_network.sh: FAIL - 4 packet(s) were sent to addresses off the machine (refused)"
check "off the machine: the command's status in the message" \
  "$(grep -c "the command's exit code was 0:" <<< "$out")" 1
check "off the machine: the guard around it fails" "$guarded" \
  "1 run_test.sh: FAIL - in_own_network.sh: 4 packet(s) were sent to addresses off the machine (refused)"

# A command that asked to be skipped still fails when it tried.
run bash -c '"$0" "$1" tcp 198.51.100.7 80 >/dev/null; exit 77' "$python" "$work/probe.py"
check "off the machine, then exit code 77: exit code" "$rc" 1
# The test around ignores the wrapper's exit code and its standard error: the guard still fails.
out=$(bash "$run_test" bash -c 'bash "$0" "$1" "$2" tcp 198.51.100.7 80 > /dev/null 2>&1; true' "$guard" "$python" "$work/probe.py" 2>&1)
check "off the machine, the wrapper's code and message dropped: the guard fails" \
  "$? $(grep '^run_test.sh: FAIL' <<< "$out" | cut -d';' -f1)" \
  "1 run_test.sh: FAIL - in_own_network.sh: 1 packet(s) were sent to addresses off the machine (refused)"

# --- Nothing outlives the command: what is left is killed before the count is read, named,
# and fails the run, so a packet it would send later is never sent. Each row: how the
# process is left | the command (which ends once the process runs the probe, so that it is
# named by it).
while IFS='|' read -r how command; do
  run bash -c "$command" "$python" "$work/probe.py"
  check "left $how: exit code" "$rc" 1
  check "left $how: named" "$(grep -c "^in_own_network.sh: FAIL - 1 process(es) outlived the command and were killed: [0-9]* (.*probe.py sleep 2 tcp 198.51.100.7 80)" <<< "$out")" 1
  check "left $how: the guard around it fails" "$guarded" \
    "1 run_test.sh: FAIL - in_own_network.sh: 1 process(es) outlived the command and were killed: $(grep -o '[0-9]* (.*probe.py sleep 2 tcp 198.51.100.7 80)' <<< "$out")"
  check "left $how: nothing sent" "$(grep -c 'packet(s) were sent' <<< "$out")" 0
done <<'CASES'
in the background|"$0" "$1" sleep 2 tcp 198.51.100.7 80 & until pgrep -x python3; do sleep 0.01; done
detached (setsid)|setsid -f "$0" "$1" sleep 2 tcp 198.51.100.7 80 < /dev/null > /dev/null 2>&1; until pgrep -x python3; do sleep 0.01; done
after a double fork|( ( exec "$0" "$1" sleep 2 tcp 198.51.100.7 80 ) & ) > /dev/null 2>&1; until pgrep -x python3; do sleep 0.01; done
CASES

# --- On the machine only: nothing counted; the command's status, stdin and output pass.
run "$python" "$work/probe.py" loopback lookup updates.example.net
check "loopback and a name lookup: output" "$out" "loopback: ping ping
lookup updates.example.net: not found"
check "loopback and a name lookup: exit code" "$rc" 0
run bash -c 'exit 3'
check "the command's status passes" "$out $rc" " 3"
check "standard input passes" "$(echo through | bash "$guard" cat 2>&1)" "through"
inside=$(bash "$guard" sh -c 'echo "$IN_OWN_NETWORK"; readlink /proc/self/ns/net')
check "inside: marked" "$(head -n1 <<< "$inside")" 1
check "inside: not the caller's network" \
  "$([ "$(tail -n1 <<< "$inside")" != "$(readlink /proc/self/ns/net)" ] && echo other)" other

# --- A signal to the wrapper ends the command, and the wrapper then ends with its status.
# (The command's process id inside is not the one seen here: it is found by its arguments.)
bash "$guard" sh -c 'echo started > "$0"; exec sleep 6001' "$work/started" &
wrapper=$!
for _ in $(seq 600); do [ -s "$work/started" ] && break; sleep 0.1; done
kill -TERM "$wrapper"
wait "$wrapper"
check "TERM to the wrapper: its exit code (the command's)" "$?" 143
check "TERM to the wrapper: the command has ended" "$(pgrep -fx 'sleep 6001' > /dev/null && echo running || echo ended)" ended

# The wrapper's status is the command's, however the signals and the command's end meet: a
# command that exits with 3 on TERM, and one that ignores TERM and ends by itself with 3
# while TERM after TERM reaches the wrapper (a stop that comes just as the command ends must
# not turn its code into the signal's).
source "$SOURCE_DIR/tests/support/wait_for.sh"
for row in "exits on it|trap 'exit 3' TERM; : > \"\$0\"; while :; do :; done" \
  "ignores it|trap '' TERM; : > \"\$0\"; i=0; while [ \$i -lt 20000 ]; do i=\$((i + 1)); done; exit 3"; do
  codes=""
  for _ in 1 2 3 4 5; do
    rm -f "$work/ready"
    bash "$guard" --host-network sh -c "${row#*|}" "$work/ready" &
    wrapper=$!
    wait_for test -e "$work/ready"
    while kill -TERM "$wrapper" 2>/dev/null; do sleep 0.002; done
    wait "$wrapper"
    codes="$codes $?"
  done
  check "TERM to the wrapper, a command that ${row%%|*}: the command's code each time" "$codes" " 3 3 3 3 3"
done

finish_checks

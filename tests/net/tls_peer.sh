#!/usr/bin/env bash
# TLS client connections against real peers on loopback: openssl s_server with a
# certificate made for this run, and a plain HTTP server that speaks no TLS.
set -u
probe=$TOOLS_DIR/tcp_probe
work=$(mktemp -d /tmp/tls_peer.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() {  # name, expected text, actual output
  if grep -qF -- "$2" <<<"$3"; then echo "ok   $1"; else echo "FAIL $1: expected '$2' in:"; echo "$3"; fail=1; fi
}

make_cert() {  # name, subject alternative names
  openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=$1" -addext "subjectAltName=$2" \
    -keyout "$work/$1.key" -out "$work/$1.pem" -days 1 2>/dev/null || { echo "FAIL openssl req"; exit 1; }
}
make_cert localhost "DNS:localhost,IP:127.0.0.1"
make_cert stranger "DNS:stranger.test"

# Every server binds port 0 itself and reports the port it got; waiting for that report is
# bounded only by a hang guard of a minute.
reported_port() {  # output file, sed expression that prints the port
  local deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do
    port=$(sed -n "$2" "$1" 2>/dev/null | head -n 1)
    [ -n "$port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "FAIL server did not report its port"; cat "$1"; exit 1
}

start_server() {  # extra s_server options; the certificate is $work/$cert.pem
  rm -f "$work/server.out"  # the report of the last server must not be read as this one's
  openssl s_server -accept 127.0.0.1:0 -cert "$work/${cert:-localhost}.pem" -key "$work/${cert:-localhost}.key" \
    -rev -naccept 1 "$@" >"$work/server.out" 2>&1 </dev/null &
  server_pid=$!
  reported_port "$work/server.out" 's/^ACCEPT 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p'
}
stop_server() { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; server_pid=; }

# run CODE ARGS...: the probe's output, then its log, in $out; it must end with exit code
# CODE (1: the connection failed, as its output says). The time-out only guards against a hang.
run() {
  local want=$1 rc
  shift
  out=$("$probe" --timeout 60000 "$@" 2>"$work/log")
  rc=$?
  out+=$'\n'$(cat "$work/log")
  [ "$rc" -eq "$want" ] && return 0
  echo "FAIL tcp_probe $*: exit code $rc, not $want; its output:"
  echo "$out"
  fail=1
}

# A verified round trip, TLS 1.3 and TLS 1.2, and an orderly close by the server.
start_server
run 0 --tls --ca "$work/localhost.pem" --until-close 127.0.0.1 "$port" hello CLOSE
check "tls 1.3 round trip" "reply olleh" "$out"
check "tls 1.3 connected" "connect 1 state 8" "$out"
check "tls orderly close" "closed read_error 0 state 1" "$out"
stop_server

# The same without blocking: the handshake advances one continue_connect at a time.
start_server
run 0 --tls --ca "$work/localhost.pem" --stepwise 127.0.0.1 "$port" stepwise
check "stepwise handshake" "reply esiwpets" "$out"
check "stepwise connected" "connect 1 state 8" "$out"
# How many steps the handshake takes depends on how fast the server answers (none at all
# when it has answered before the first step, as under ThreadSanitizer), so only the count's
# presence is checked.
check "stepwise handshake reports its steps" "yes" "$(grep -qE '^steps [0-9]+$' <<<"$out" && echo yes)"
stop_server

start_server -tls1_2
run 0 --tls --ca "$work/localhost.pem" 127.0.0.1 "$port" "abc def"
check "tls 1.2 round trip" "reply fed cba" "$out"
stop_server

# The host name goes out as the server name and must match the certificate.
# The server shows the matching certificate only to a client that names localhost.
cert=stranger start_server -servername localhost -cert2 "$work/localhost.pem" -key2 "$work/localhost.key"
run 0 --tls --ca "$work/localhost.pem" --host localhost 127.0.0.1 "$port" sni
check "host name matches" "reply ins" "$out"
stop_server

start_server
run 1 --tls --ca "$work/localhost.pem" --host other.test 127.0.0.1 "$port" x
check "wrong host name refused" "connect -1 state 4 write_error -21" "$out"
check "wrong host name reported" "SSL connect failed in velk_tcp_socket::ssl_retry_connect()." "$out"
check "wrong host name cause" "CERTIFICATE_VERIFY_FAILED" "$out"
stop_server

# A certificate from an authority the client does not trust.
start_server
run 1 --tls --ca "$work/stranger.pem" 127.0.0.1 "$port" x
check "untrusted certificate refused" "connect -1 state 4 write_error -21" "$out"
check "untrusted certificate cause" "CERTIFICATE_VERIFY_FAILED" "$out"
stop_server

start_server
run 1 --tls 127.0.0.1 "$port" x
check "self-signed refused with system authorities" "connect -1 state 4 write_error -21" "$out"
stop_server

# A plain server: the handshake fails and the socket stays in the handshake state.
rm -f "$work/server.out"
"${PYTHON3:-/usr/bin/python3}" "$SOURCE_DIR/tools/net/http_dir_server.py" "$work" >"$work/server.out" 2>/dev/null &
server_pid=$!
reported_port "$work/server.out" '1{/^[0-9][0-9]*$/p}'
run 1 --tls --ca "$work/localhost.pem" 127.0.0.1 "$port" x
check "plain peer handshake fails" "connect -1 state 4 write_error -21" "$out"
check "plain peer reported" "SSL connect failed in velk_tcp_socket::ssl_retry_connect()." "$out"
stop_server

exit $fail

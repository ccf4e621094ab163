#!/usr/bin/env bash
# The engine's server side against curl on 127.0.0.1: plain GET, HTTP/1.0, a POST with
# Expect: 100-continue, a chunked answer, a rejected request and a 20000-byte answer.
set -euo pipefail
dir=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# The server serves exactly the nine connections below and then ends on its own, so that
# its exit code (and in a sanitizer build its leak check) counts.
"$TOOLS_DIR/http_echo_server" "$dir/port" 9 2>"$dir/server.log" &
server_pid=$!
# The server reports the port it bound; the wait is only a hang guard.
for _ in $(seq 1200); do
  [ -s "$dir/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$dir/server.log"; echo "FAIL: server did not start"; exit 1; }
  sleep 0.05
done
port=$(cat "$dir/port")
url="http://127.0.0.1:$port"
fail() { echo "FAIL: $*"; exit 1; }
expect() {  # expect <file> <fixed text>
  grep -qF -- "$2" "$1" || { cat "$1"; fail "'$2' missing"; }
}

curl -sv --max-time 10 "$url/a/b?x=1" >"$dir/1" 2>&1
expect "$dir/1" "< HTTP/1.1 200 OK"
expect "$dir/1" "method=GET host=127.0.0.1:$port path=a/b query=x=1 version=11 body=0"
if grep -q "Connection: close" "$dir/1"; then fail "HTTP/1.1 answer closes"; fi

curl -sv --max-time 10 --http1.0 "$url/old" >"$dir/2" 2>&1
expect "$dir/2" "< Connection: close"
expect "$dir/2" "version=10"

head -c 20000 /dev/urandom >"$dir/big.bin"
curl -sv --max-time 10 --data-binary @"$dir/big.bin" -H 'Expect: 100-continue' "$url/post" >"$dir/3" 2>&1
expect "$dir/3" "< HTTP/1.1 100 continue"
expect "$dir/3" "method=POST host=127.0.0.1:$port path=post query= version=11 body=20000"
[ "$(grep -n '100 continue' "$dir/3" | cut -d: -f1)" -lt "$(grep -n '200 OK' "$dir/3" | cut -d: -f1)" ] ||
  fail "100 continue after the final answer"

curl -sv --max-time 10 --raw "$url/chunked" >"$dir/4" 2>&1
expect "$dir/4" "< Transfer-Encoding: chunked"
body=$(curl -s --max-time 10 "$url/chunked")
[ "$body" = "method=GET host=127.0.0.1:$port path=chunked query= version=11 body=0" ] || fail "chunked body: $body"

curl -sv --max-time 10 -H 'Content-Length: abc' "$url/bad" >"$dir/5" 2>&1 || true
expect "$dir/5" "< HTTP/1.1 400 Bad Request"
expect "$dir/5" "< Connection: close"

[ "$(curl -s --max-time 10 "$url/big" | wc -c)" -eq 20000 ] || fail "big answer size"

# Two requests on one kept-alive connection.
curl -s --max-time 10 "$url/one" "$url/two" >"$dir/6" 2>&1
expect "$dir/6" "path=one"
expect "$dir/6" "path=two"
# Two requests in one block, the first answered with a body that ends at close: the answer
# is that body alone, nothing of the second request is answered behind it.
"$PYTHON3" - "$port" >"$dir/7" <<'END'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=60)
s.sendall(b"GET /open HTTP/1.1\r\nHost: t\r\n\r\nGET /second HTTP/1.1\r\nExpect: nonsense\r\n\r\n")
data = b""
while True:
    piece = s.recv(65536)
    if not piece:
        break
    data += piece
sys.stdout.write(data.decode("latin-1"))
END
[ "$(grep -c 'HTTP/1' "$dir/7")" -eq 1 ] || { cat "$dir/7"; fail "more than one answer on a closing connection"; }
expect "$dir/7" "Connection: close"
[ "$(tail -n 1 "$dir/7")" = "method=GET host=t path=open query= version=11 body=0" ] ||
  { cat "$dir/7"; fail "open body"; }

# Its nine connections served, the server ends with code 0; the minute is a hang guard.
source "$SOURCE_DIR/tests/support/wait_for.sh"
wait_for_exit "$server_pid" || fail "the server still runs after its nine connections"
server_rc=0
wait "$server_pid" || server_rc=$?
server_pid=
[ "$server_rc" -eq 0 ] || { cat "$dir/server.log"; fail "the server ended with exit code $server_rc"; }
echo "ok"

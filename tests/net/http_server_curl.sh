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
"$TOOLS_DIR/http_echo_server" "$dir/port" 20 2>"$dir/server.log" &
server_pid=$!
for _ in $(seq 1200); do [ -s "$dir/port" ] && break; sleep 0.05; done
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
echo "ok"

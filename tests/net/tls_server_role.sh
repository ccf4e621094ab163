#!/usr/bin/env bash
# The TLS set-up's server side: certificate and key loaded from files or from PEM texts
# in memory, checked by a real client (openssl s_client) that verifies the certificate.
set -u
probe=$TOOLS_DIR/tls_accept_probe
work=$(mktemp -d /tmp/tls_server_role.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -addext "subjectAltName=DNS:localhost" \
  -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 2>/dev/null || { echo "FAIL openssl req"; exit 1; }

# The probe binds port 0 and reports its port once it listens; the minute is a hang guard.
# s_client -quiet does not end at the end of its input, only when the probe closes.
serve() {  # probe arguments; sets reply and server_rc
  rm -f "$work/server.out"  # the report of the last run must not be read as this one's
  reply= server_rc=
  "$probe" "$@" >"$work/server.out" 2>"$work/server.err" &
  local pid=$! port= deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2>/dev/null; do
    port=$(sed -n 's/^port //p' "$work/server.out"); [ -n "$port" ] && break; sleep 0.05
  done
  [ -n "$port" ] || { echo "FAIL probe did not listen"; cat "$work/server.err"; return 1; }
  reply=$(echo "hello server" | timeout 60 openssl s_client -connect "127.0.0.1:$port" \
             -servername localhost -verify_hostname localhost -CAfile "$work/cert.pem" -verify_return_error \
             -quiet 2>"$work/client.err")
  wait "$pid"
  server_rc=$?
}

for mode in files memory; do
  if [ $mode = files ]; then serve "$work/cert.pem" "$work/key.pem"; else serve --static "$work/cert.pem" "$work/key.pem"; fi
  if [ "$reply" = "echo: hello server" ] && [ "$server_rc" -eq 0 ]; then
    echo "ok   server role ($mode)"
  else
    echo "FAIL server role ($mode): reply '$reply', server exit $server_rc"
    cat "$work/server.out" "$work/server.err" "$work/client.err"
    fail=1
  fi
done
exit $fail

#!/usr/bin/env bash
# A 1 GiB download from nginx on loopback into a RAM disk: velk_http_downloader (through
# tools/net/download_probe, file mode) against curl, interleaved, side by side in one run.
# Prints the median speed and CPU time (user + sys) per GiB of both and their ratios.
#
#   bash bench/download_vs_curl.sh [ROUNDS]       (default 7 rounds)
#
# BUILD_DIR names the build (default ./build); PROBE overrides the probe program, e.g. to
# measure an older build. Runs as root in private network and mount namespaces
# (tests/support/in_own_network.sh): nginx listens on a fixed port of the private loopback,
# the RAM disk vanishes with the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
probe=${PROBE:-${BUILD_DIR:-$top/build}/tools/download_probe}
[ -x "$probe" ] || { echo "no probe at $probe (build the project first)" >&2; exit 2; }

if [ -z "${DOWNLOAD_BENCH_INSIDE:-}" ]; then
  exec env DOWNLOAD_BENCH_INSIDE=1 PROBE="$probe" bash "$top/tests/support/in_own_network.sh" bash "$0" "$@"
fi

port=8089
work=$(mktemp -d /tmp/download_bench.XXXXXX)
ram=$work/ram
mkdir -p "$ram" "$work/nginx"
mount -t tmpfs -o size=2600m tmpfs "$ram"
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  umount "$ram" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$ram/www"
head -c 1073741824 /dev/urandom >"$ram/www/big.bin"
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
user root;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $ram/www;
  }
}
EOF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
# Ready when it answers (a hang guard of a minute, not a deadline).
for _ in $(seq 600); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done

url=http://127.0.0.1:$port/big.bin
# One timed run: prints "seconds user sys".
timed() { /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null && cat "$work/time"; }

: >"$work/curl.times"
: >"$work/probe.times"
for r in $(seq "$rounds"); do
  rm -f "$ram/curl.out" "$ram/probe.out"
  timed curl -s -o "$ram/curl.out" "$url" >>"$work/curl.times"
  rm -f "$ram/curl.out"
  timed "$probe" --quiet --out "$ram/probe.out" 127.0.0.1 127.0.0.1 "$port" /big.bin >>"$work/probe.times"
done
cmp -s "$ram/probe.out" "$ram/www/big.bin" || { echo "the downloader's copy differs" >&2; exit 1; }

/usr/bin/python3 - "$work/curl.times" "$work/probe.times" "$rounds" <<'EOF'
import statistics, sys
def load(name):
    rows = [list(map(float, line.split())) for line in open(name) if line.strip()]
    wall = statistics.median(r[0] for r in rows)
    cpu = statistics.median(r[1] + r[2] for r in rows)
    return wall, cpu
curl_wall, curl_cpu = load(sys.argv[1])
probe_wall, probe_cpu = load(sys.argv[2])
mb = 1073741824 / 1e6
print("rounds %s, 1 GiB each, medians" % sys.argv[3])
print("curl        %7.0f MB/s  cpu %.2f s/GiB" % (mb / curl_wall, curl_cpu))
print("downloader  %7.0f MB/s  cpu %.2f s/GiB" % (mb / probe_wall, probe_cpu))
print("speed ratio (downloader / curl): %.2f" % (curl_wall / probe_wall))
print("cpu ratio   (downloader / curl): %.2f" % (probe_cpu / curl_cpu if curl_cpu > 0 else float("inf")))
EOF

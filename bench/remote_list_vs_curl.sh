#!/usr/bin/env bash
# Remote list fetch of a gzip'd 1,000,000-line list (download, inflate, parse, free, as a
# whole process) beside `curl -s URL | zcat > /dev/null`, both from the same nginx on
# loopback, interleaved in one run. Goal: at most 1.0x the curl and zcat pipeline.
# Usage: bash bench/remote_list_vs_curl.sh   (after a build; BUILD_DIR defaults to build/)
# RECORDS (1000000) and ROUNDS (11) change the size and the number of runs; COMPARE_BUILD
# names another build folder whose fetch is timed in the same rounds (for before and after).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
fetch="$build/bench/bench_remote_list_fetch"
writer="$build/bench/bench_manifest_process"
[ -x "$fetch" ] && [ -x "$writer" ] || { echo "build first: $fetch is missing" >&2; exit 2; }
records=${RECORDS:-1000000}
rounds=${ROUNDS:-11}
python=/usr/bin/python3

dir=$(mktemp -d)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/www"
"$writer" write "$records" "$dir/list.txt"
gzip -6 -c "$dir/list.txt" >"$dir/www/list.txt.gz"
rm "$dir/list.txt"

port=$($python -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
user root;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server { listen 127.0.0.1:$port; root $dir/www; }
}
CONF
nginx -c "$dir/nginx.conf" -p "$dir" &
nginx_pid=$!
url="http://127.0.0.1:$port/list.txt.gz"
for _ in $(seq 100); do curl -sf -o /dev/null "$url" && break; sleep 0.1; done
got=$("$fetch" "$port" /list.txt.gz)
[ "$got" = "$records" ] || { echo "fetch gave $got records, not $records" >&2; exit 1; }

runs=("fetch=$fetch $port /list.txt.gz" "curl|zcat=curl -s $url | zcat > /dev/null")
if [ -n "${COMPARE_BUILD:-}" ]; then
  runs+=("fetch-compared=$COMPARE_BUILD/bench/bench_remote_list_fetch $port /list.txt.gz")
fi
echo "list of $records lines, $(stat -c %s "$dir/www/list.txt.gz") bytes gzip'd, $rounds rounds"
SIDE_BY_SIDE_OUT="$dir/medians" $python "$top/bench/side_by_side.py" "$rounds" "${runs[@]}"

$python - "$dir/medians" <<'PY'
import sys
m = dict((l.split()[0], float(l.split()[1])) for l in open(sys.argv[1]))
ratio = m["fetch"] / m["curl|zcat"]
print("fetch / curl|zcat = %5.2fx  (goal <= 1.0x)  %s" % (ratio, "ok" if ratio <= 1.0 else "ABOVE GOAL"))
if "fetch-compared" in m:
    print("compared / curl|zcat = %5.2fx" % (m["fetch-compared"] / m["curl|zcat"]))
sys.exit(0 if ratio <= 1.0 else 1)
PY

#!/usr/bin/env bash
# CPU time (user + system) of the launcher per GiB of client image downloaded, against curl
# fetching the very same file from the very same local nginx, side by side in one run
# (rounds interleaved), and the ratio of the medians. Goal: the launcher within 1.5x curl.
# The launcher runs as a player runs it: on a private Xvfb display, HOME on a RAM disk, the
# update host served by nginx in a private network namespace (scripts/demo-server.sh); it
# downloads one image and boots it (the image exits at once). Also shown: the launcher's
# window (main) thread share, and the launcher's CPU time for a start with nothing to
# download, which is part of each figure above.
# Usage: bash bench/launcher_cpu_vs_curl.sh [SIZE_MIB [ROUNDS]]   (default 1024 MiB, 5 rounds)
# Needs root (namespaces) and a build (BUILD_DIR defaults to build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
size_mib=${1:-1024}
rounds=${2:-5}
launcher="$build/launcher"
[ -x "$launcher" ] || { echo "build first: $launcher is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

define() { sed -n "s/^#define $1 \"\(.*\)\"\$/\1/p" "$top/launcher/updater_thread.h"; }
host=$(define LAUNCHER_UPDATE_SERVER_HOST)
root_path=$(define LAUNCHER_UPDATE_ROOT_PATH)

work=$(mktemp -d /dev/shm/launcher_cpu_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
site="$work/site"
mkdir -p "$site$root_path"
image="$site$root_path/client_bench"
# A client image that exits at once, padded with comment lines to the size.
{
  printf '#!/bin/sh\nexit 0\n'
  head -c $((size_mib * 1048576 - 16)) /dev/zero | tr '\0' '#' | fold -w 4095
} > "$image"
truncate -s $((size_mib * 1048576)) "$image"
bash "$top/scripts/demo-server.sh" list "$site" client_bench

export BENCH_WORK=$work BENCH_LAUNCHER=$launcher BENCH_URL="http://$host$root_path/client_bench"
export BENCH_ROUNDS=$rounds BENCH_MIB=$size_mib
env -u DISPLAY bash "$top/scripts/demo-server.sh" run "$site" \
  bash "$top/scripts/xvfb.sh" bash -c '
set -euo pipefail
ticks=$(getconf CLK_TCK)
# cpu_of FILE: user + system seconds written by /usr/bin/time -f "%U %S".
cpu_of() { awk "{ print \$1 + \$2 }" "$1"; }

# launcher_round: one launcher start in a fresh home; prints "total_cpu main_thread_cpu".
launcher_round() {
  local home pidfile pid main=0 t
  home=$(mktemp -d "$BENCH_WORK/home.XXXXXX")
  pidfile="$home/pid"
  HOME=$home /usr/bin/time -f "%U %S" -o "$home/time" \
    bash -c "echo \$\$ > \"$pidfile\"; exec \"$BENCH_LAUNCHER\"" > /dev/null 2>&1 &
  local tpid=$!
  while [ ! -s "$pidfile" ]; do sleep 0.01; done
  pid=$(cat "$pidfile")
  # The window thread is the main task; its times survive the exec into the image.
  while kill -0 "$tpid" 2>/dev/null; do
    t=$(awk -v k="$ticks" "{ print (\$14 + \$15) / k }" "/proc/$pid/task/$pid/stat" 2>/dev/null) && main=$t
    sleep 0.05
  done
  wait "$tpid" || true
  [ -e "$home/.Quorvane/executables/client_bench" ] || [ "$1" = idle ] || {
    echo "the launcher did not download the image" >&2; exit 1; }
  echo "$(cpu_of "$home/time") $main"
  rm -rf "$home"
}

curl_round() {
  /usr/bin/time -f "%U %S" -o "$BENCH_WORK/curl.time" curl -s -o "$BENCH_WORK/curl.out" "$BENCH_URL"
  cpu_of "$BENCH_WORK/curl.time"
  rm -f "$BENCH_WORK/curl.out"
}

: > "$BENCH_WORK/launcher.txt"
: > "$BENCH_WORK/curl.txt"
for i in $(seq 1 "$BENCH_ROUNDS"); do
  launcher_round full >> "$BENCH_WORK/launcher.txt"
  curl_round >> "$BENCH_WORK/curl.txt"
done
# A start with nothing to download: the list says the image is current.
home=$(mktemp -d "$BENCH_WORK/home.XXXXXX")
mkdir -p "$home/.Quorvane"
HOME=$home timeout 120 "$BENCH_LAUNCHER" > /dev/null 2>&1 || true
template=$home
: > "$BENCH_WORK/idle.txt"
for i in $(seq 1 3); do
  home=$(mktemp -d "$BENCH_WORK/home.XXXXXX")
  cp -a "$template/." "$home/"
  HOME=$home /usr/bin/time -f "%U %S" -o "$home/time" timeout 120 "$BENCH_LAUNCHER" > /dev/null 2>&1 || true
  cpu_of "$home/time" >> "$BENCH_WORK/idle.txt"
  rm -rf "$home"
done
rm -rf "$template"
'

/usr/bin/python3 - "$work" "$size_mib" <<'PY'
import statistics, sys
work, mib = sys.argv[1], int(sys.argv[2])
gib = mib / 1024.0
launcher = [tuple(map(float, l.split())) for l in open(work + "/launcher.txt") if l.strip()]
curl = [float(l) for l in open(work + "/curl.txt") if l.strip()]
idle = [float(l) for l in open(work + "/idle.txt") if l.strip()]
total = statistics.median(t for t, _ in launcher) / gib
main = statistics.median(m for _, m in launcher) / gib
peer = statistics.median(curl) / gib
print(f"image {mib} MiB, {len(launcher)} rounds each, medians, CPU seconds (user + system) per GiB")
print(f"  launcher        {total:7.3f} s/GiB   (window thread {main:.3f} s/GiB)")
print(f"  curl            {peer:7.3f} s/GiB")
print(f"  launcher start with nothing to download: {statistics.median(idle):.3f} s (included above)")
print(f"  ratio launcher / curl: {total / peer:.2f}x   (goal <= 1.5x)")
PY

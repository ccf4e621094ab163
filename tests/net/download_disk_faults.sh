#!/usr/bin/env bash
# The downloader in file mode when the disk fails under it: a full disk (a small tmpfs)
# while the body is written and at the final flush, and a failing close injected by an
# LD_PRELOAD shim (no tracer: a sanitizer build checks that error path for leaks too).
# Each is a failed download that leaves no partial file behind.
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
# Private mount and network namespaces (in_own_network.sh): the small tmpfs is seen by this
# test alone and goes with it, and nothing of the download leaves the machine.
if [ -z "${DISK_FAULTS_INSIDE:-}" ]; then
  exec env DISK_FAULTS_INSIDE=1 bash "$SOURCE_DIR/tests/support/in_own_network.sh" bash "$0" "$@"
fi
probe=$TOOLS_DIR/download_probe
work=$(mktemp -d /tmp/download_disk.XXXXXX)
coproc server { exec "$PYTHON3" "$SOURCE_DIR/tools/net/http_scenario_server.py"; }
server_pid=$server_PID
cleanup() {
  kill "$server_pid" 2>/dev/null
  umount "$work/small" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The server reports its port when it listens; the minute is only a hang guard.
read -r -t 60 -u "${server[0]}" port || { echo "FAIL - the scenario server did not start"; exit 1; }
mkdir "$work/small"
mount -t tmpfs -o size=256k tmpfs "$work/small" || { echo "FAIL - cannot mount a tmpfs"; exit 1; }

# download PATH OUT [COMMAND...]: prints the probe's exit code (run by COMMAND, if given)
# and keeps its log.
download() {
  local path=$1 out=$2
  shift 2
  "$@" "$probe" --log "$work/log" --out "$out" 127.0.0.1 127.0.0.1 "$port" "$path" >/dev/null
  echo $?
}
has() { grep -qF -- "$1" "$work/log" && echo yes || echo "no: $(cat "$work/log")"; }
left() { ls -A "$work/small"; }

"$PYTHON3" -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + (i >> 8)) & 0xFF for i in range(200000)))' \
  >"$work/expected.bin"
check "a body that fits the small disk" "$(download /len/200000 "$work/small/out.bin")" 0
check "  arrives whole" "$(cmp -s "$work/small/out.bin" "$work/expected.bin" && echo same)" same
rm -f "$work/small/out.bin"

# The disk fills while the body is written.
check "disk full while writing" "$(download /len/3000000 "$work/small/out.bin")" 1
check "  reported" "$(has "unable to write all data to disk.  Bailing.")" yes
check "  partial file removed" "$(left)" ""

# The whole body fits the write buffer: the disk fills at the final flush, which is a
# failed download too; the same for a body that ends with the connection.
for path in /len/600000 /close/600000 /chunked/600000; do
  check "disk full at the final flush ($path)" "$(download "$path" "$work/small/out.bin")" 1
  check "  reported" "$(has "unable to write all data to disk for file '$work/small/out.bin'.")" yes
  check "  partial file removed" "$(left)" ""
done

# The close of the output file fails (the stream's close, which makes the close call).
check "close fails" "$(download /len/200000 "$work/out.bin" bash "$SOURCE_DIR/tests/support/inject_fault.sh" \
  -P "$work/out.bin" fclose:error=EIO)" 1
check "  reported" "$(has "unable to write all data to disk for file '$work/out.bin'.")" yes
check "  file removed" "$( [ -e "$work/out.bin" ] && echo present || echo gone)" gone

finish_checks

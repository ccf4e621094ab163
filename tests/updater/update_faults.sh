#!/usr/bin/env bash
# The updater's own run (tools/updater/update_probe) against the update server on port 80
# of a private network namespace, with faults injected from outside: a full disk (a small
# tmpfs), failing calls and the process killed at chosen calls (an LD_PRELOAD shim: no
# tracer, so a sanitizer build checks for leaks the error paths that end in an exit; not
# the bail-out, which ends in _exit, nor a kill), and kills at random moments of a slow
# download. After each, the image that was there and the manifest still describe each
# other: the next start finds a complete image of the recorded size, and an undisturbed
# run then ends with the new image. Needs root (namespaces, tmpfs).
# UPDATE_KILL_TRIALS sets the number of random kill trials (default 5).
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
probe="$TOOLS_DIR/update_probe"

if [ -z "${UPDATE_FAULTS_INSIDE:-}" ]; then
  if ! unshare -n -m true 2>/dev/null; then
    echo "skip - needs root for private network and mount namespaces"
    exit 77  # skipped (SKIP_RETURN_CODE)
  fi
  exec env UPDATE_FAULTS_INSIDE=1 bash "$SOURCE_DIR/tests/support/in_own_network.sh" bash "$0" "$@"
fi

top=$(mktemp -d)
site="$top/site"
mkdir -p "$site/downloads"
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  fi
}
trap 'stop_server; umount "$top/small" 2>/dev/null; rm -rf "$top"' EXIT

start_server() {  # RULE... (see update_server.py)
  stop_server
  : > "$top/server.out"
  "$PYTHON3" "$SOURCE_DIR/tests/updater/update_server.py" "$site" "$top/requests" "$@" > "$top/server.out" 2>&1 &
  server_pid=$!
  local i
  for i in $(seq 600); do  # a hang guard only
    grep -q ready "$top/server.out" && return 0
    sleep 0.1
  done
  echo "the update server did not start: $(cat "$top/server.out")"
  exit 1
}

old_hash=1111111111aaaaaaaaaa1111111111aaaaaaaaaa
new_hash=2222222222bbbbbbbbbb2222222222bbbbbbbbbb
yes "old image" | head -c 3000 > "$top/old_image"

publish() {  # SIZE: the new image and the list that names it
  yes "new image" | head -c "$1" > "$site/downloads/client"
  new_size=$1
  printf '# list\n%s %d client\n' "$new_hash" "$1" | gzip > "$site/downloads/list.txt.gz"
}

fresh() {  # FOLDER: the old image, its manifest and the lock file; d is the folder
  d=$1
  mkdir -p "$d"
  cp "$top/old_image" "$d/client"
  printf '# manifest\n\n%s %10d client\n' "$old_hash" 3000 > "$d/update_manifest.lst"
  : > "$d/lock.tmp"
  cp "$d/update_manifest.lst" "$top/manifest_before"
}

# run_probe [RULE [GLOB...]]: one run in $d, with the shim's RULE (tools/shim/inject_fault.cpp)
# on the calls on paths matching a GLOB (any path without one); sets out and rc. The run is
# single-threaded, so "when=N" counts the run's calls of that kind in their order.
run_probe() {
  if [ -n "${1:-}" ]; then
    local rule=$1 glob paths=()
    shift
    for glob in "$@"; do paths+=(-P "$glob"); done
    out=$(bash "$SOURCE_DIR/tests/support/inject_fault.sh" "${paths[@]}" "$rule" "$probe" run "$d" 2>&1 &
      wait $! 2>/dev/null)
  else
    out=$("$probe" run "$d" 2>&1)
  fi
  rc=$?
}

boot_view() { exits 0 "$probe" boot "$d"; }
same() { cmp -s "$1" "$2" && echo same || echo differs; }

expect_old() {  # LABEL: image and manifest byte for byte as before, and bootable
  check "$1: old image" "$(same "$top/old_image" "$d/client")" same
  check "$1: manifest" "$(same "$top/manifest_before" "$d/update_manifest.lst")" same
  check "$1: next start" "$(boot_view)" "client 3000"
}

expect_new() {  # LABEL: after a run (run_probe) that ended normally: the new image, and the
  # entry the next start keeps for it
  check "$1: exit code" "$rc" 0
  check "$1: new image" "$(same "$site/downloads/client" "$d/client")" same
  check "$1: next start" "$(boot_view)" "client $new_size"
  check "$1: manifest line" "$(grep -F "$new_hash" "$d/update_manifest.lst")" "$(printf '%s %10d client' "$new_hash" "$new_size")"
}

expect_bootable() {  # LABEL: either the old image or the new one, as the manifest says
  local view
  view=$(boot_view)
  if [ "$view" = "client 3000" ]; then
    check "$1: old image kept" "$(same "$top/old_image" "$d/client")" same
  else
    check "$1: next start" "$view" "client $new_size"
    check "$1: new image in place" "$(same "$site/downloads/client" "$d/client")" same
  fi
}

no_temporary_file() { check "$1: no temporary file" "$(ls -A "$d" | grep -c -e download.tmp -e 'update_manifest.lst\.')" 0; }

bail_out="Error - unable to save manifest file.  Bailing out."
failed="Unable to update file 'client' - download failed."
unsaved="Unable to update file 'client' - unable to save manifest file."

start_server

# --- Undisturbed: the new image arrives, listed once. Below 4 KiB its download reaches
# the disk in one write, however the body arrives, so the calls of runs can be counted.
publish 4000
fresh "$top/plain"
run_probe
check "plain: output" "$rc $out" "0 One file to update.
result=0 updated=1 download_failures=0 other=0"
expect_new "plain"
check "plain: listed once" "$(grep -c client "$d/update_manifest.lst")" 1
no_temporary_file "plain"

# --- The same run traced with strace -y, in the same folder made fresh again: in which
# order the renames and the syncs come (the numbers of the injections below). strace.sh
# turns the leak check off; the untraced run above is the one that a sanitizer build checks.
fresh "$top/plain"
check "trace: run" "$(exits 0 bash "$SOURCE_DIR/tests/support/strace.sh" -qq -y -e trace=rename,fsync -o "$top/trace.txt" \
  "$probe" run "$d" 2>&1 | tail -n 1)" "result=0 updated=1 download_failures=0 other=0"
check "trace: renames, in order" "$(grep -E '^rename\(' "$top/trace.txt" |
  sed -E 's/^rename\("([^"]*)", "([^"]*)".*/\1 -> \2/; s#[^ ]*/##g; s/lst\.[A-Za-z0-9]{6}/lst.TEMP/')" \
  "update_manifest.lst.TEMP -> update_manifest.lst
download.tmp -> client
update_manifest.lst.TEMP -> update_manifest.lst"
check "trace: syncs, in order" "$(grep -E '^fsync\(' "$top/trace.txt" |
  sed -E 's/^fsync\([0-9]+<([^>]*)>.*/\1/; s#.*/##; s/lst\.[A-Za-z0-9]{6}/lst.TEMP/')" \
  "update_manifest.lst.TEMP
plain
download.tmp
plain
update_manifest.lst.TEMP
plain"

# --- Disk full during the download: the new image does not fit on a 16 KiB tmpfs.
mkdir "$top/small"
mount -t tmpfs -o size=16k tmpfs "$top/small"
publish 40000
fresh "$top/small/d"
run_probe
check "disk full, download: ends" "$rc $(tail -n 1 <<< "$out")" "0 result=0 updated=0 download_failures=1 other=0"
check "disk full, download: message" "$(grep -c -x -F "$failed" <<< "$out")" 1
expect_old "disk full, download"
no_temporary_file "disk full, download"
umount "$top/small"

# --- Disk full during the save before the swap: exactly room for the old image, the
# download and the old manifest (a page each), none for a new manifest. That save belongs
# to the file's install: the file is not installed, the run goes on and ends normally.
mount -t tmpfs -o size=12k tmpfs "$top/small"
publish 4000
fresh "$top/small/d"
run_probe
check "disk full, manifest save: ends" "$rc $(tail -n 1 <<< "$out")" "0 result=0 updated=0 download_failures=0 other=1"
check "disk full, manifest save: message" "$(grep -c -x -F "$unsaved" <<< "$out")" 1
expect_old "disk full, manifest save"
no_temporary_file "disk full, manifest save"
umount "$top/small"

# --- Failing calls. In the save before the swap, the sync of the download or its rename:
# the file is not installed, the old image stays and the next start finds it. A folder's
# sync after a rename that went through is no failed save: a folder that cannot be synced
# at all (EINVAL) counts as synced; after another failure of the folder's sync after the
# swap the new image is installed but recorded without a build. In the run's own save at
# the end: the run bails out (with _exit(1), so without a leak check), with the new image
# in place.
# The manifest and the download are written through streams (fwrite, vfprintf).
manifest_temp='*/update_manifest.lst.??????'
fail_case() {  # LABEL RULE RC-AND-LAST-LINE IMAGE ("old" or "new") [GLOB...]
  fresh "$top/$1"
  run_probe "$2" "${@:5}"
  check "$1: ends" "$rc $(tail -n 1 <<< "$out")" "$3"
  if [ "$4" = old ]; then
    check "$1: old image" "$(same "$top/old_image" "$d/client")" same
    check "$1: next start" "$(boot_view)" "client 3000"
  else
    check "$1: new image" "$(same "$site/downloads/client" "$d/client")" same
    check "$1: next start" "$(boot_view)" "client $new_size"
  fi
  check "$1: no build named beside other bytes" "$(grep -c -F "$new_hash $(printf %10d 3000)" "$d/update_manifest.lst")" 0
  no_temporary_file "$1"
}
not_installed="0 result=0 updated=0 download_failures=0 other=1"
installed="0 result=0 updated=1 download_failures=0 other=0"
fail_case manifest-write-enospc "fwrite,vfprintf:error=ENOSPC:when=1" "$not_installed" old "$manifest_temp"
check "manifest-write-enospc: manifest" "$(same "$top/manifest_before" "$d/update_manifest.lst")" same
fail_case manifest-fsync-eio "fsync:error=EIO:when=1" "$not_installed" old
fail_case manifest-rename-eio "rename:error=EIO:when=1" "$not_installed" old
fail_case manifest-folder-sync-eio "fsync:error=EIO:when=2" "$installed" new
check "manifest-folder-sync-eio: warning" "$(grep -c 'is in place, but its folder could not be synced: Input/output error\.$' <<< "$out")" 1
fail_case image-sync-eio "fsync:error=EIO:when=3" "$not_installed" old
fail_case image-rename-eio "rename:error=EIO:when=2" "$not_installed" old
fail_case image-folder-sync-eio "fsync:error=EIO:when=4" "$installed" new
check "image-folder-sync-eio: entry" "$(grep -c -F "0000000000-replacement-unfinished $(printf %10d "$new_size") client" "$d/update_manifest.lst")" 1
check "image-folder-sync-eio: warning" "$(grep -c "^Warning in velk_place_file(), '.*/client' is in place, but its folder could not be synced: Input/output error\.$" <<< "$out")" 1
for call in 2 4 6; do
  fail_case "folder-sync-einval-$call" "fsync:error=EINVAL:when=$call" "$installed" new
  expect_new "folder-sync-einval-$call"
done
fail_case last-manifest-fsync-eio "fsync:error=EIO:when=5" "1 $bail_out" new
fail_case last-manifest-rename-eio "rename:error=EIO:when=3" "1 $bail_out" new

# --- A failing write to the download: a failed download, nothing left behind.
fresh "$top/download-write-enospc"
run_probe fwrite:error=ENOSPC '*/download.tmp'
check "download write fails: ends" "$rc $(tail -n 1 <<< "$out")" "0 result=0 updated=0 download_failures=1 other=0"
expect_old "download write fails"
no_temporary_file "download write fails"

# --- Killed at chosen calls: whatever was done, the next start finds a complete image of
# the size its entry says, and an undisturbed run then ends with the new image. (Killed
# after the swap, the manifest on disk may still hold the old entry beside the new one
# until the next save; every load drops it, as it drops any entry whose file changed.)
kill_case() {  # LABEL RULE WHAT ("old" or "new": the image the next start finds) [GLOB...]
  fresh "$top/$1"
  run_probe "$2" "${@:4}"
  check "$1: killed" "$rc" 137
  if [ "$3" = old ]; then
    check "$1: old image" "$(same "$top/old_image" "$d/client")" same
    check "$1: next start" "$(boot_view)" "client 3000"
  else
    check "$1: next start" "$(boot_view)" "client $new_size"
    check "$1: new image" "$(same "$site/downloads/client" "$d/client")" same
  fi
  run_probe
  expect_new "$1, run again"
}
kill_case kill-during-download fwrite:signal=KILL old '*/download.tmp'
kill_case kill-at-first-manifest-sync "fsync:signal=KILL:when=1" old
kill_case kill-before-manifest-rename "rename:signal=KILL:when=1" old
kill_case kill-at-manifest-folder-sync "fsync:signal=KILL:when=2" old
kill_case kill-at-image-sync "fsync:signal=KILL:when=3" old
kill_case kill-before-image-rename "rename:signal=KILL:when=2" old
kill_case kill-at-image-folder-sync "fsync:signal=KILL:when=4" new
kill_case kill-at-last-manifest-sync "fsync:signal=KILL:when=5" new
kill_case kill-before-last-manifest-rename "rename:signal=KILL:when=3" new

# --- Killed at random moments of a slow download (about one second long): the moments
# spread over the length of an undisturbed run and a little beyond.
publish 100000
start_server "/downloads/client=slow:100000"
fresh "$top/random-timing"
started=$(date +%s%N)
run_probe
run_ms=$((($(date +%s%N) - started) / 1000000))
expect_new "slow run"
for trial in $(seq "${UPDATE_KILL_TRIALS:-5}"); do
  fresh "$top/random-$trial"
  at_ms=$((RANDOM * 32768 + RANDOM))
  at_ms=$((at_ms % (run_ms * 6 / 5 + 1)))
  "$probe" run "$d" > /dev/null 2>&1 &
  pid=$!
  sleep "$((at_ms / 1000)).$(printf '%03d' $((at_ms % 1000)))"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rc=$?
  # Killed (137), or the run had ended before the kill (0).
  check "random kill $trial: exit code" "$(case $rc in 0 | 137) echo "0 or 137" ;; *) echo "$rc" ;; esac)" "0 or 137"
  expect_bootable "random kill $trial at $at_ms of $run_ms ms"
  run_probe
  expect_new "random kill $trial, run again"
done

finish_checks

#!/usr/bin/env bash
# A replacement file under faults injected from outside: a full disk (a small tmpfs), a
# failing write, flush, fsync, close or rename (an LD_PRELOAD shim), and the process killed
# at each step.
# Whatever fails, the target keeps its old content byte for byte; a failure that the
# program sees leaves no temporary file behind. Needs root (mount namespace, tmpfs).
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
probe="$TOOLS_DIR/files_probe"

if [ -z "${REPLACEMENT_FILE_TEST_INSIDE:-}" ]; then
  if ! unshare -m true 2>/dev/null; then
    echo "skip - needs root for a private mount namespace"
    exit 77  # skipped (SKIP_RETURN_CODE)
  fi
  exec env REPLACEMENT_FILE_TEST_INSIDE=1 unshare -m bash "$0" "$@"
fi

top=$(mktemp -d)
trap 'umount "$top/small" 2>/dev/null; rm -rf "$top"' EXIT
old=$'the old content\nstays whole\n'

fresh() {  # a folder $d holding only the target with the old content
  d="$top/$1"
  mkdir -p "$d"
  printf '%s' "$old" > "$d/target"
}
entries() { ls -A "$1" | tr '\n' ' '; }
is_old() { printf '%s' "$old" | cmp -s - "$1" && echo "old, byte for byte" || echo "changed: $(head -c 80 "$1")"; }

# --- Undisturbed: the new content, nothing else in the folder.
fresh plain
check "plain: result" "$(exits 0 "$probe" replace "$d/target" 3 new)" "result=1"
check "plain: content" "$(cat "$d/target")" $'new\nnew\nnew'
check "plain: folder" "$(entries "$d")" "target "

# --- Disk full: a 64 KiB tmpfs that the new content does not fit into.
mkdir "$top/small"
mount -t tmpfs -o size=64k tmpfs "$top/small"
d="$top/small"
printf '%s' "$old" > "$d/target"
check "disk full: result" "$(exits 0 "$probe" replace "$d/target" 20000 0123456789abcdef)" "result=0
error=No space left on device"
check "disk full: old content" "$(is_old "$d/target")" "old, byte for byte"
check "disk full: folder" "$(entries "$d")" "target "
# With room again the same replacement goes through.
check "disk full, then room: result" "$(exits 0 "$probe" replace "$d/target" 2 fits)" "result=1"
umount "$top/small"

# --- Failing calls, each on the temporary file itself (the LD_PRELOAD shim of
# tests/support/inject_fault.sh, so a sanitizer build checks these error paths for leaks).
# The probe writes its lines through the stream with vfprintf; the stream's last bytes
# reach the disk in the commit's fflush. The probe reports a failed replacement in its
# output and ends with code 0 all the same (another code: it crashed, or leaked).
inject() {  # RULE: runs the replacement with RULE on the temporary file
  bash "$SOURCE_DIR/tests/support/inject_fault.sh" -P "$d/target.??????" "$1" \
    "$probe" replace "$d/target" 4000 0123456789abcdef
}
fail_case() {  # LABEL ERROR RULE
  fresh "$1"
  check "$1: result" "$(exits 0 inject "$3")" "result=0
error=$2"
  check "$1: old content" "$(is_old "$d/target")" "old, byte for byte"
  check "$1: folder" "$(entries "$d")" "target "
}
fail_case first-write "No space left on device" "vfprintf:error=ENOSPC:when=1"
fail_case later-write "No space left on device" "vfprintf:error=ENOSPC:when=1000"
fail_case last-flush "No space left on device" "fflush:error=ENOSPC"
fail_case fsync "Input/output error" "fsync:error=EIO"
fail_case close "Input/output error" "fclose:error=EIO"
fail_case rename "Invalid cross-device link" "rename:error=EXDEV"

# --- The folder is synced after the rename. The rename went through, so a sync that fails
# there is no failed replacement: a folder that cannot be synced at all (EINVAL, EOPNOTSUPP)
# counts as synced, any other failure is a warning.
folder_sync_case() {  # ERROR WARNING (the probe's log goes to its standard output)
  fresh "folder-sync-$1"
  check "folder sync fails with $1: result" \
    "$(exits 0 bash "$SOURCE_DIR/tests/support/inject_fault.sh" -P "$d" fsync:error="$1" "$probe" replace "$d/target" 2 new)" \
    "${2:+$2
}result=1"
  check "folder sync fails with $1: content" "$(cat "$d/target")" $'new\nnew'
  check "folder sync fails with $1: folder" "$(entries "$d")" "target "
}
folder_sync_case EINVAL ""
folder_sync_case EOPNOTSUPP ""
folder_sync_case EIO "Warning in velk_replacement_file::commit(), '$top/folder-sync-EIO/target' is in place, but its folder could not be synced: Input/output error."
# The order of the calls shows in a trace (strace.sh). The same replacement runs untraced
# first, with the same checks: strace.sh turns the leak check off, so in a sanitizer build
# that run is the one that is leak-checked.
for how in untraced traced; do
  via=()
  [ "$how" = traced ] && via=(bash "$SOURCE_DIR/tests/support/strace.sh" -qq -y -e trace=fsync,rename -o "$top/trace")
  fresh order
  check "order: $how run" "$(exits 0 "${via[@]}" "$probe" replace "$d/target" 2 new)" "result=1"
  check "order: $how run: content" "$(cat "$d/target")" $'new\nnew'
  check "order: $how run: folder" "$(entries "$d")" "target "
done
check "order: sync of the file, rename, sync of the folder" "$(sed -E 's/^fsync\([0-9]+<([^>]*)>.*/sync \1/; s/^rename\("([^"]*)", "([^"]*)".*/rename \1 \2/' "$top/trace" |
  sed -E "s#$d#D#g; s#$top/order#D#g; s/target\.[A-Za-z0-9]{6}/TEMP/g" | grep -v '^+++')" "sync D/TEMP
rename D/TEMP D/target
sync D"

# --- Killed at each step: the target keeps its old content; only a temporary file may be
# left beside it (the process had no chance to remove it).
kill_case() {  # LABEL RULE
  fresh "$1"
  inject "$2" > /dev/null 2>&1 &
  wait $! 2>/dev/null
  check "$1: killed" "$?" "137"  # 128 + SIGKILL
  check "$1: old content" "$(is_old "$d/target")" "old, byte for byte"
  check "$1: folder" "$(entries "$d" | sed 's/target\.[A-Za-z0-9]\{6\} /TEMP /')" "target TEMP "
}
kill_case kill-at-write "vfprintf:signal=KILL:when=2000"
kill_case kill-at-fsync "fsync:signal=KILL"
kill_case kill-at-rename "rename:signal=KILL"

finish_checks

#!/usr/bin/env bash
# Disk full and kill -9 at chosen moments of an update run: during the image download, in
# its last flush, at the rename that installs the image and while the manifest is saved.
# Afterwards a normal start with the update server down boots a complete image that the
# manifest describes (the last good one), and an undisturbed run ends with the new image.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
hostile_script "$0" "$@"

installed_base

# clean_run LABEL NAME: an undisturbed run fetches and boots the site's NAME.
clean_run() {
  no_inject
  clear_faults
  update_run
  expect_boot "$1, then an undisturbed run" "$2"
  expect_copy "$1, then an undisturbed run" "$2"
}

# killed_at LABEL STEP: a run of a clone of the base home killed at STEP ("SYSCALL N" from
# the dry run) before it booted anything: it ends by that kill (137), nothing else.
killed_at() {
  clone_home "$base"
  inject "${2% *}:signal=KILL:when=${2#* }"
  update_run
  no_inject
  [ "$rc" = 137 ] && [ -z "$(ls "$HOME" | grep '^started_')" ] && pass "$1: killed before the boot" ||
    fail "$1: not killed before the boot (exit code $rc, started: $(ls "$HOME" | grep '^started_' | tr '\n' ' '))"
}

# kill_at_steps PREFIX AFTER ENTRY...: for each entry "WHAT|STEP", a run killed at STEP
# (labelled PREFIX WHAT), then the command AFTER with that label.
kill_at_steps() {
  local prefix=$1 after=$2 entry
  shift 2
  for entry in "$@"; do
    label="$prefix ${entry%%|*}"
    [ -n "${entry#*|}" ] || { fail "$label: the dry run shows no such step"; continue; }
    killed_at "$label" "${entry#*|}"
    "$after" "$label"
  done
}

# Disk full during the download: the executables folder is a small tmpfs and the new
# version does not fit.
label="disk full during the download"
clone_home "$base"
mount_tmpfs "$exe" 256k
publish client_3.0 2 600000
site_list client_3.0
update_run
expect_intact "$label" "$base" client_3.0
expect_line "$label" "Unable to update file 'client_3.0' - download failed."
server_down_start "$label" client_3.0 "$old"
umount "$exe"

# Disk full in the last flush: a small new version that sits in the output buffer until
# the file is closed; the write of those bytes, in the close, fails.
label="disk full in the last flush"
clone_home "$base"
publish client_3.0 2 2000
site_list client_3.0
inject_on "$exe/download.tmp" fclose:error=ENOSPC
update_run
no_inject
expect_intact "$label" "$base" client_3.0
expect_line "$label" "Unable to update file 'client_3.0' - download failed."
server_down_start "$label" client_3.0 "$old"
clean_run "$label" client_3.0

# Disk full while the manifest is saved: the new image client_3.1 fills the executables
# folder (a tmpfs) to its last page, so the manifest that would list it cannot be written.
# The run bails out (_exit with code 1, so no leak check of it in a sanitizer build); the
# old manifest stays whole and the next start boots client_3.0.
label="disk full during the manifest save"
bailed_out() { [ "$rc" = 1 ] && pass "$label: the run bailed out with code 1" || fail "$label: exit code $rc, not 1"; }
publish client_3.0
pages=16
publish client_3.1 2 100
publish client_3.1 2 $((100 + pages * 4096 - $(stat -c %s "$pub/client_3.1")))
site_list client_3.1 client_3.0
clone_home "$base"
mount_tmpfs "$exe" 1m
tmpfs_free "$exe" $((pages * 4096))
update_run
bailed_out
expect_line "$label" "Error - unable to save manifest file.  Bailing out."
expect_manifest_kept "$label"
server_down_start "$label" client_3.0 "$old"
umount "$exe"

# A manifest written in place (truncated, then written) whose writes fail on a full disk:
# the run bails out as above.
clone_home "$base"
trace_run "a new image of $pages pages" client_3.1
if [ -z "$(rename_step /update_manifest.lst)" ]; then
  label="disk full during the manifest save in place"
  clone_home "$base"
  inject_on "$exe/update_manifest.lst" fwrite,vfprintf,fflush,fclose:error=ENOSPC
  update_run
  no_inject
  bailed_out
  expect_manifest_kept "$label"
  server_down_start "$label" client_3.0 "$old"
fi
clean_run "$label" client_3.1

# Disk full when the crash-detect file is written before the boot (the configuration
# folder a full tmpfs; or every write to the file, or to the temporary file that replaces
# it, failing): the file is never left empty, it still names an image, and the image boots.
for how in "full folder" "failing writes"; do
  label="disk full at the crash-detect file ($how)"
  clone_home "$base"
  printf 'client_2.0\n' > "$cfg/bootname.txt"
  if [ "$how" = "full folder" ]; then
    mount_tmpfs "$cfg" 1m
    tmpfs_free "$cfg" 0
  else
    inject_on "$cfg/bootname.txt" "$cfg/bootname.txt.??????" fwrite,vfprintf,fflush,fclose:error=ENOSPC
  fi
  hostile_stop
  for try in 1 2; do
    attempt_begins
    rm -f "$HOME"/started_*
    timeout 60 "${launcher_wrap[@]}" "$launcher" > "$HOME/stdout" 2>&1
    rc=$?
    [ "$try" = 1 ] && display_unreachable "$rc" "$HOME/stdout" || break
    note_display_retry "the launcher start of the case: $label" "$HOME/stdout"
  done
  hostile_start
  no_inject
  expect_boot "$label" client_3.0
  case $(cat "$cfg/bootname.txt") in
    client_2.0 | client_3.0) pass "$label: the crash-detect file names $(cat "$cfg/bootname.txt")" ;;
    *) fail "$label: the crash-detect file holds '$(cat "$cfg/bootname.txt")'" ;;
  esac
  [ "$how" = "failing writes" ] || umount "$cfg"
done

# kill -9 in the middle of a slow download of client_3.1.
label="kill -9 during the download"
clone_home "$base"
fault "$root_path/client_3.1" rate 20000
publish client_3.1 2 200000
site_list client_3.1 client_3.0
rm -f "$HOME"/started_*
"$launcher" > "$HOME/stdout" 2>&1 &
pid=$!
# The run logs its progress once a second; the kill follows the first line above 10 %. The
# launcher must still be running then, and end by the kill (137).
progressed() { grep -qE '^ *([1-9][0-9])\.[0-9]% complete\.$' "$log" 2> /dev/null || ! running "$pid"; }
wait_for progressed
if stops "$pid" KILL; then
  [ ! -e "$exe/client_3.1" ] && pass "$label: killed mid-download" ||
    fail "$label: killed after client_3.1 was put in place"
else
  fail "$label: not killed mid-download; output: $(tail -n 5 "$HOME/stdout")"
fi
expect_manifest_kept "$label"
server_down_start "$label" client_3.0 "$old"
clean_run "$label" client_3.1

# kill -9 while the manifest that adds client_3.1 is saved: at the first write of a
# manifest written in place; for one saved through a replacement file, once that file is
# written (at its fsync) and at the rename that puts it in place.
publish client_3.0
publish client_3.1 2
site_list client_3.1 client_3.0
clone_home "$base"
trace_run "a new image" client_3.1
rename=$(rename_step /update_manifest.lst)
sync=$(fsync_step /update_manifest.lst.)
# after_manifest_kill LABEL: the old manifest is whole, client_3.0 boots with the server
# down, and an undisturbed run ends with client_3.1.
after_manifest_kill() {
  expect_manifest_kept "$1"
  server_down_start "$1" client_3.0 "$old"
  clean_run "$1" client_3.1
}
if [ -z "$rename" ]; then
  label="kill -9 at the manifest write in place"
  clone_home "$base"
  inject_on "$exe/update_manifest.lst" fwrite,vfprintf:signal=KILL:when=1
  update_run
  no_inject
  [ "$rc" = 137 ] && pass "$label: killed" || fail "$label: exit code $rc, not 137 (SIGKILL)"
  after_manifest_kill "$label"
else
  kill_at_steps "kill -9 at the manifest" after_manifest_kill "fsync|$sync" "rename|$rename"
fi

# A new version of client_3.0, of the same size and of another size: kill -9 at the
# rename that puts it in place (the old file must not be gone before), and at the
# manifest save right after that rename. Either way the manifest on disk gives the image
# on disk its true size, and that complete image boots.
after_new_version_kill() {
  server_down_start "$1" client_3.0 "$old" "$new"
  clean_run "$1" client_3.0
}
for padding in "" 5000; do
  publish client_3.0 2 "$padding"
  site_list client_3.0
  new="$HOME_ROOT/client_3.0.new"
  cp "$pub/client_3.0" "$new"
  clone_home "$base"
  trace_run "${padding:+new size: }a new version" client_3.0
  kill_at_steps "${padding:+new size: }kill -9 at the" after_new_version_kill \
    "rename of a new version|$(rename_step /client_3.0)" \
    "manifest save after a new version|$(fsync_last /update_manifest.lst.)"
done

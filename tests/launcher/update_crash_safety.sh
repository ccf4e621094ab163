#!/usr/bin/env bash
# Disk full and kill -9 at chosen moments of an update run: during the image download, in
# its last flush, at the rename that installs the image and while the manifest is saved.
# Afterwards a normal start with the update server down boots a complete image that the
# manifest describes (the last good one), and an undisturbed run ends with the new image.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
if [ "${1:-}" != inside ]; then
  run_hostile_test "source $(printf %q "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")") inside"
  exit $?
fi

fresh_home
publish client_3.0
site_list client_3.0
update_run
expect_boot "clean start" client_3.0
base="$HOME_ROOT/base"
snapshot_home "$base"
old="$HOME_ROOT/client_3.0.old"
cp "$pub/client_3.0" "$old"

# clean_run LABEL NAME: an undisturbed run fetches and boots the site's NAME.
clean_run() {
  no_inject
  clear_faults
  update_run
  expect_boot "$1, then an undisturbed run" "$2"
  expect_copy "$1, then an undisturbed run" "$2"
}

# mount_exe_tmpfs SIZE: the executables folder of the current home becomes a tmpfs of
# SIZE with the same files.
mount_exe_tmpfs() {
  mkdir "$HOME/exe.copy"
  cp -a "$exe/." "$HOME/exe.copy/"
  mount -t tmpfs -o "size=$1,mode=0700" none "$exe" || fail "$label: cannot mount a tmpfs"
  cp -a "$HOME/exe.copy/." "$exe/"
}

# Disk full during the download: the executables folder is a small tmpfs and the new
# version does not fit.
label="disk full during the download"
clone_home "$base"
mount_exe_tmpfs 256k
publish client_3.0 2 600000
site_list client_3.0
update_run
expect_intact "$label" "$base" client_3.0
expect_line "$label" "Unable to update file 'client_3.0' - download failed."
server_down_start "$label" client_3.0 "$old"
umount "$exe"

# Disk full in the last flush: a small new version that sits in the output buffer until
# the file is closed; every write to the temporary file fails.
label="disk full in the last flush"
clone_home "$base"
publish client_3.0 2 2000
site_list client_3.0
inject_on "$exe/download.tmp" write:error=ENOSPC
update_run
no_inject
expect_line "$label" "Unable to update file 'client_3.0' - download failed."
expect_intact "$label" "$base" client_3.0
server_down_start "$label" client_3.0 "$old"
clean_run "$label" client_3.0

# Disk full while the manifest is saved: the new image client_3.1 fills the executables
# folder (a tmpfs) to its last page, so the manifest that would list it cannot be written.
# The old manifest stays whole and client_3.0 boots.
label="disk full during the manifest save"
publish client_3.0
pages=16
publish client_3.1 2 100
publish client_3.1 2 $((100 + pages * 4096 - $(stat -c %s "$pub/client_3.1")))
site_list client_3.1 client_3.0
clone_home "$base"
mount_exe_tmpfs 1m
mount -o remount,size=$(($(df -B1 --output=used "$exe" | tail -n1) + pages * 4096)) "$exe"
[ "$(df -B1 --output=avail "$exe" | tail -n1)" = $((pages * 4096)) ] ||
  fail "$label: tmpfs has $(df -B1 --output=avail "$exe" | tail -n1) bytes free, not $((pages * 4096))"
update_run
expect_line "$label" "Error - unable to save manifest file.  Bailing out."
cmp -s "$base/.Quorvane/executables/update_manifest.lst" "$exe/update_manifest.lst" &&
  pass "$label: manifest unchanged" || fail "$label: manifest now: $(cat "$exe/update_manifest.lst")"
server_down_start "$label" client_3.0 "$old"
umount "$exe"

# A manifest written in place (truncated, then written) whose writes fail on a full disk.
clone_home "$base"
trace_run
if [ -z "$(rename_step /update_manifest.lst)" ]; then
  label="disk full during the manifest save in place"
  clone_home "$base"
  inject_on "$exe/update_manifest.lst" write:error=ENOSPC
  update_run
  no_inject
  cmp -s "$base/.Quorvane/executables/update_manifest.lst" "$exe/update_manifest.lst" &&
    pass "$label: manifest unchanged" || fail "$label: manifest now: $(cat "$exe/update_manifest.lst")"
  server_down_start "$label" client_3.0 "$old"
fi
clean_run "$label" client_3.1

# kill -9 in the middle of a slow download of client_3.1.
label="kill -9 during the download"
clone_home "$base"
fault "$root_path/client_3.1" rate 20000
publish client_3.1 2 200000
site_list client_3.1 client_3.0
rm -f "$HOME"/started_*
"$launcher" > "$HOME/stdout" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  [ "$(stat -c %s "$exe/download.tmp" 2> /dev/null || echo 0)" -gt 20000 ] && break
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.1
done
kill -9 "$pid"
wait "$pid" 2> /dev/null
[ "$(stat -c %s "$exe/download.tmp" 2> /dev/null || echo 0)" -gt 20000 ] &&
  [ ! -e "$exe/client_3.1" ] && pass "$label: killed mid-download" || fail "$label: not killed mid-download"
cmp -s "$base/.Quorvane/executables/update_manifest.lst" "$exe/update_manifest.lst" &&
  pass "$label: manifest unchanged" || fail "$label: manifest changed"
server_down_start "$label" client_3.0 "$old"
clean_run "$label" client_3.1

# kill -9 at the rename that puts a new version of client_3.0 (same size, other bytes) in
# place: the old file must not be gone before the new one is renamed over it.
label="kill -9 at the rename of the image"
publish client_3.0 2
site_list client_3.0
new="$HOME_ROOT/client_3.0.new"
cp "$pub/client_3.0" "$new"
clone_home "$base"
trace_run
step=$(rename_step /client_3.0)
if [ -z "$step" ]; then
  fail "$label: the dry run renamed nothing onto client_3.0"
else
  clone_home "$base"
  inject "${step% *}:signal=KILL:when=${step#* }"
  update_run
  no_inject
  [ -z "$(booted_image client_3.0)" ] && pass "$label: killed before the boot" || fail "$label: not killed"
  server_down_start "$label" client_3.0 "$old" "$new"
  clean_run "$label" client_3.0
fi

# kill -9 while the manifest is saved, after client_3.1 was put in place: at the first
# write of a manifest written in place, or, for one saved through a replacement file, once
# that file is written (its fsync) and at the rename that puts it in place.
publish client_3.0
publish client_3.1 2
site_list client_3.1 client_3.0
clone_home "$base"
trace_run
rename=$(rename_step /update_manifest.lst)
sync=$(fsync_step /update_manifest.lst.)
for how in write rename; do
  label="kill -9 at the manifest $how"
  clone_home "$base"
  if [ -z "$rename" ] && [ "$how" = write ]; then
    inject_on "$exe/update_manifest.lst" write:signal=KILL:when=1
  elif [ -z "$rename" ]; then
    continue
  elif [ "$how" = write ] && [ -n "$sync" ]; then
    inject "${sync% *}:signal=KILL:when=${sync#* }"
  elif [ "$how" = write ]; then
    fail "$label: the replacement manifest is never synced"
    continue
  else
    inject "${rename% *}:signal=KILL:when=${rename#* }"
  fi
  update_run
  no_inject
  [ -z "$(booted_image client_3.1)$(booted_image client_3.0)" ] && pass "$label: killed before the boot" ||
    fail "$label: not killed"
  cmp -s "$base/.Quorvane/executables/update_manifest.lst" "$exe/update_manifest.lst" &&
    pass "$label: manifest unchanged" || fail "$label: manifest now: $(cat "$exe/update_manifest.lst")"
  server_down_start "$label" client_3.0 "$old"
  clean_run "$label" client_3.1
done

# A new version of client_3.0 of another size: kill -9 at the rename that puts it in place,
# and at the manifest save right after that rename. Either way the manifest on disk gives
# the image on disk its true size, and that complete image boots.
publish client_3.0 2 5000
site_list client_3.0
new="$HOME_ROOT/client_3.0.new"
cp "$pub/client_3.0" "$new"
clone_home "$base"
trace_run
rename=$(rename_step /client_3.0)
sync=$(fsync_last /update_manifest.lst.)
for how in rename "manifest save"; do
  label="new size: kill -9 at the $how"
  step=$rename
  [ "$how" = rename ] || step=$sync
  if [ -z "$step" ]; then
    fail "$label: the dry run shows no such step"
    continue
  fi
  clone_home "$base"
  inject "${step% *}:signal=KILL:when=${step#* }"
  update_run
  no_inject
  [ -z "$(booted_image client_3.0)" ] && pass "$label: killed before the boot" || fail "$label: not killed"
  server_down_start "$label" client_3.0 "$old" "$new"
  clean_run "$label" client_3.0
done

#!/usr/bin/env bash
# The manifest tells the truth about the images on disk at every moment of a replacement:
#  - a new version of another size on a nearly full executables folder (a small tmpfs) at
#    every free-space point around its size: every run ends with code 0 and boots a
#    complete image that the manifest describes;
#  - kill -9 right after the rename that puts a new version of the same size, or of
#    another size, in place (an LD_PRELOAD shim kills the process as the rename returns);
#    then a start with the server down and an undisturbed run: no manifest line ever names
#    the hash of another build beside the bytes on disk, and after the undisturbed run the
#    file holds no line that a load drops;
#  - the order of the calls (strace -f): every file that the launcher replaces (image,
#    manifest, bootname.txt) is synced before its rename, and its folder after it;
#  - the run that holds the update lock removes what interrupted saves left beside the
#    manifest and bootname.txt, and nothing else;
#  - folders whose sync fails (not supported, or an I/O error; an LD_PRELOAD shim fails the
#    calls) after renames that went through: no failed save, the image installed, recorded
#    and booted;
#  - a second launcher that sweeps while the first writes its boot record: the first's
#    record is still written.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
hostile_script "$0" "$@"

installed_base
shim="$TOOLS_DIR/kill_after_rename.so"
# The hash text of an entry whose new version was not yet known to be in place.
unknown_build=0000000000-replacement-unfinished

# manifest_true LABEL: every line of the manifest either has a size other than its file's
# (a load drops it; their number is left in $dropped) or gives the file's size and the hash
# of the build that is on disk (the site lists the sha1 of an image's bytes), or the hash
# of no build.
manifest_true() {
  local label=$1 line hash size name actual ok=1 why=""
  dropped=0
  while IFS= read -r line; do
    case "$line" in "#"* | "") continue ;; esac
    read -r hash size name <<< "$line"
    actual=$(stat -c %s "$exe/$name" 2> /dev/null)
    if [ "$actual" != "$size" ]; then
      dropped=$((dropped + 1))
    elif [ "$hash" != "$unknown_build" ] && [ "$hash" != "$(sha1sum < "$exe/$name" | cut -c1-40)" ]; then
      ok=0
      why="$why '$line' names another build than the one on disk;"
    fi
  done < "$exe/update_manifest.lst"
  [ "$ok" = 1 ] && pass "$label: every manifest line is true of the bytes on disk" ||
    fail "$label:$why"
}

# --- A new version of another size on a nearly full folder. The download needs the image's
# pages beside the old image; the save before the rename one more page; the save after it
# fits into the old image's page.
publish client_3.0
old_pages=$((($(stat -c %s "$old") + 4095) / 4096))
publish client_3.0 2 20000
new="$HOME_ROOT/client_3.0.new"
cp "$pub/client_3.0" "$new"
pages=$((($(stat -c %s "$new") + 4095) / 4096))
site_list client_3.0
for free in $(seq $((pages - 1)) $((pages + old_pages + 1))); do
  label="a new size with $free pages free for $pages"
  clone_home "$base"
  mount_tmpfs "$exe" 1m
  tmpfs_free "$exe" $((free * 4096))
  update_run
  # With the image's pages free and one more for the save before the rename, the new
  # version is installed; with less the old one stays.
  if [ "$free" -gt "$pages" ]; then
    expect_boots_one_of "$label" client_3.0 "$new"
  else
    expect_boots_one_of "$label" client_3.0 "$old"
  fi
  manifest_true "$label"
  [ ! -e "$exe/download.tmp" ] || [ "$(stat -c %s "$exe/download.tmp")" = 0 ] ||
    fail "$label: a partial download is left"
  umount "$exe"
done

# --- kill -9 as the rename of a new version returns, then a start with the server down and
# an undisturbed run.
for padding in "" 5000; do
  label="kill -9 after the rename of a new version${padding:+ of another size}"
  publish client_3.0 2 "$padding"
  cp "$pub/client_3.0" "$new"
  site_list client_3.0
  clone_home "$base"
  launcher_wrap=(env LD_PRELOAD="$shim" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" KILL_AFTER_RENAME=/client_3.0)
  update_run
  no_inject
  [ "$rc" = 137 ] && cmp -s "$new" "$exe/client_3.0" && pass "$label: killed with the new version in place" ||
    fail "$label: exit code $rc, image $(cmp -s "$new" "$exe/client_3.0" && echo new || echo not new)"
  manifest_true "$label"
  server_down_start "$label" client_3.0 "$new"
  manifest_true "$label, then a start with the server down"
  update_run
  expect_boot "$label, then an undisturbed run" client_3.0
  expect_copy "$label, then an undisturbed run" client_3.0
  manifest_true "$label, then an undisturbed run"
  [ "$dropped" = 0 ] && ! grep -q "$unknown_build" "$exe/update_manifest.lst" &&
    pass "$label, then an undisturbed run: no dropped or unknown line left" ||
    fail "$label, then an undisturbed run: manifest still holds: $(grep -v '^#' "$exe/update_manifest.lst")"
done

# leftovers_home: a clone of the base home with files beside the manifest and bootname.txt
# whose names are those that interrupted saves leave ($exact) and near misses of them
# ($near, and a folder).
leftovers_home() {
  clone_home "$base"
  exact="$exe/update_manifest.lst.AbC123 $exe/update_manifest.lst.Zz0099 $cfg/bootname.txt.xyZ789"
  near="$exe/update_manifest.lst.AbC12 $exe/update_manifest.lst.AbC1234 $exe/update_manifest.lst.Ab-123
    $exe/update_manifest.lst.Ab_123 $exe/update_manifest.lst.Ab.123 $exe/update_manifest.lstXAbC123
    $exe/xupdate_manifest.lst.AbC123 $exe/update_manifest.ls.AbC123 $exe/update_manifest.lst.
    $exe/download.tmp.AbC123 $exe/lock.tmp.AbC123 $exe/client_3.0.AbC123 $exe/bootname.txt.xyZ789
    $cfg/update_manifest.lst.AbC123 $cfg/bootname.txt.xyZ78 $cfg/bootname.txt.xyZ7890
    $cfg/bootname.txt.xyZ78é $cfg/Bootname.txt.xyZ789 $cfg/bootname.txt.xyZ789.old"
  for f in $exact $near; do echo leftover > "$f"; done
  mkdir "$exe/update_manifest.lst.Dir123"
}

# --- The order of the calls: for each rename onto the image, the manifest and bootname.txt,
# the file renamed was synced before (after its last write) and the folder is synced after
# it, on the same thread, before anything else is renamed. The traced run is the run of the
# leftovers case below, from the same home and site; that one runs untraced, so a sanitizer
# build checks it for leaks (a traced run has no leak check, tests/support/strace.sh).
publish client_3.0 3 9000
site_list client_3.0
leftovers_home
trace_launcher "$HOME/trace" rename,renameat,renameat2,fsync,fdatasync,write -y
update_run
no_inject
expect_boot "traced run" client_3.0
"$PYTHON3" - "$HOME/trace" "$exe" "$cfg" > "$HOME/order" <<'PY'
import re, sys, os
trace, exe, cfg = sys.argv[1:4]
calls = {}   # pid -> [(name, args)]
pending = {}
for line in open(trace, encoding="latin-1"):
    m = re.match(r'^(\d+)\s+(.*)$', line.rstrip("\n"))
    if not m:
        continue
    pid, rest = m.groups()
    u = re.match(r'^(\w+)\((.*) <unfinished \.\.\.>$', rest)
    if u:
        pending[pid] = u.groups()
        continue
    r = re.match(r'^<\.\.\. (\w+) resumed>(.*)\)\s+=\s+(-?\d+)', rest)
    if r and pid in pending:
        name, args = pending.pop(pid)
        calls.setdefault(pid, []).append((name, args + r.group(2), int(r.group(3))))
        continue
    c = re.match(r'^(\w+)\((.*)\)\s+=\s+(-?\d+)', rest)
    if c:
        calls.setdefault(pid, []).append((c.group(1), c.group(2), int(c.group(3))))
targets = {os.path.join(exe, "client_3.0"): "image", os.path.join(exe, "update_manifest.lst"): "manifest",
           os.path.join(cfg, "bootname.txt"): "bootname.txt"}
seen = set()
for pid, seq in calls.items():
    for i, (name, args, result) in enumerate(seq):
        if not name.startswith("rename") or result != 0:
            continue
        paths = re.findall(r'"((?:[^"\\]|\\.)*)"', args)
        if len(paths) < 2 or paths[1] not in targets:
            continue
        what, source, folder = targets[paths[1]], paths[0], os.path.dirname(paths[1])
        fd_path = lambda a: (re.match(r'^\d+<(.*)>', a) or [None, None])[1]
        synced = last_write = None
        for j in range(i - 1, -1, -1):
            n, a, res = seq[j]
            if n.startswith("rename"):
                break
            if n in ("fsync", "fdatasync") and fd_path(a) == source and res == 0 and synced is None:
                synced = j
            if n == "write" and fd_path(a) == source and last_write is None:
                last_write = j
        after = None
        for n, a, res in seq[i + 1:]:
            if n.startswith("rename"):
                break
            if n in ("fsync", "fdatasync") and fd_path(a) == folder and res == 0:
                after = True
                break
        before_ok = synced is not None and (last_write is None or last_write < synced)
        print(f"{what}: {'synced' if before_ok else 'NOT synced'} before the rename, "
              f"folder {'synced' if after else 'NOT synced'} after it")
        seen.add(what)
for what in ("image", "manifest", "bootname.txt"):
    if what not in seen:
        print(f"{what}: no rename seen")
PY
for what in image manifest bootname.txt; do
  got=$(grep "^$what: " "$HOME/order" | sort -u)
  [ "$got" = "$what: synced before the rename, folder synced after it" ] &&
    pass "sync order of the $what ($(grep -c "^$what: " "$HOME/order") renames)" ||
    fail "sync order of the $what: $got"
done

# --- Leftovers of interrupted saves: only the exact names go, only in their own folder.
leftovers_home
update_run
expect_boot "leftovers" client_3.0
gone=""
for f in $exact; do [ -e "$f" ] && gone="$gone $(basename "$f") stayed;"; done
for f in $near "$exe/update_manifest.lst.Dir123"; do [ -e "$f" ] || gone="$gone $f removed;"; done
[ -z "$gone" ] && pass "leftovers: the exact names removed, the near misses kept" || fail "leftovers:$gone"

# --- Folders that cannot be synced: every fsync of the executables folder and of the
# configuration folder fails (the LD_PRELOAD shim of inject_on: the launcher runs untraced,
# so a sanitizer build checks these paths for leaks). A file system that cannot sync a folder
# at all (EINVAL: shared folders of virtual machines, some network and FUSE mounts) counts
# as synced. Any other failure after a rename that went through is a warning, never a
# failed save: the image is installed and boots, the manifest and bootname.txt are written;
# only the image's entry then names no build, so the next start fetches it again.
folder_sync_case() {  # ERROR WARNED ("warned" or "silent") SECOND-START-REQUESTS...
  local error=$1 warned=$2 label="folders that cannot be synced ($1)" temps warnings failure_lines
  shift 2
  fresh_home
  site_list client_3.0
  inject_on "$exe" "$cfg" "fsync:error=$error"
  update_run
  expect_boot "$label: first start" client_3.0
  [ "$(cat "$cfg/bootname.txt" 2> /dev/null)" = client_3.0 ] && pass "$label: first start: boot recorded" ||
    fail "$label: first start: bootname.txt holds '$(cat "$cfg/bootname.txt" 2>&1)'"
  manifest_true "$label: first start"
  failure_lines='Unable to update file|unable to (save|write|rename|open)|Bailing out'
  [ "$(grep -cE "$failure_lines" "$log")" = 0 ] && pass "$label: first start: no failure logged" ||
    fail "$label: first start: $(grep -E "$failure_lines" "$log")"
  warnings=$(grep -c "is in place, but its folder could not be synced: " "$log")
  { [ "$warned" = warned ] && [ "$warnings" -gt 0 ]; } || { [ "$warned" = silent ] && [ "$warnings" = 0 ]; } &&
    pass "$label: first start: $warned" || fail "$label: first start: $warnings warnings, wanted $warned"
  update_run
  no_inject
  expect_boot "$label: second start" client_3.0
  expect_requests "$label: second start" "$root_path/$list_name 200" "$@"
  temps=$(ls -A "$exe" "$cfg" | grep -E '\.[A-Za-z0-9]{6}$')
  [ -z "$temps" ] && pass "$label: no temporary file left" || fail "$label: left: $temps"
}
folder_sync_case EINVAL silent
folder_sync_case EOPNOTSUPP silent
folder_sync_case EIO warned "$root_path/client_3.0 200"

# --- A second launcher that takes the lock while the first writes its boot record: the
# first is held just before the rename of bootname.txt (an LD_PRELOAD shim) while the
# second starts, takes the lock and sweeps leftovers (its own run then hangs on the list).
# The first still records and boots its image.
clone_home "$base"
cp "$old" "$pub/client_3.0"
site_list client_3.0
label="two launchers"
mark="$HOME/held"
rm -f "$HOME"/started_* "$cfg/bootname.txt"
: > "$access"
env LD_PRELOAD="$TOOLS_DIR/hold_before_rename.so" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  HOLD_BEFORE_RENAME=/bootname.txt HOLD_BEFORE_RENAME_MARK="$mark" "$launcher" > "$HOME/stdout" 2>&1 &
first=$!
wait_for test -e "$mark" || fail "$label: the first launcher never reached its boot record"
record=$(ls -A "$cfg" | grep -E '^bootname\.txt\.[A-Za-z0-9]{6}$')
[ -n "$record" ] || fail "$label: no boot record being written: $(ls -A "$cfg")"
fault "$root_path/$list_name" trickle_head
"$launcher" > "$HOME/stdout.second" 2>&1 &
second=$!
swept() { [ ! -e "$cfg/$record" ]; }
wait_for swept && pass "$label: the second launcher swept the first one's temporary file" ||
  fail "$label: the temporary file was not swept"
rm -f "$mark"
wait_for_exit "$first"
wait "$first"
rc=$?
# The second one still waits for the list (the server trickles its header section): it
# must be running, and end by the kill.
stops "$second" KILL && pass "$label: the second launcher waited for the list until killed" ||
  fail "$label: the second launcher did not wait for the list; output: $(tail -n 5 "$HOME/stdout.second")"
clear_faults
expect_boot "$label" client_3.0
[ "$(cat "$cfg/bootname.txt" 2> /dev/null)" = client_3.0 ] && pass "$label: bootname.txt names the first one's image" ||
  fail "$label: bootname.txt holds '$(cat "$cfg/bootname.txt" 2>&1)'
log: $(tail -n 20 "$log")"
expect_line "$label" "write_crash_detect_file(), the temporary file for '$cfg/bootname.txt' was removed before its rename (another launcher's sweep?), writing it again."

#!/usr/bin/env bash
# A damaged line in the local manifest (a hand edit, a line cut short, a header comment that
# lost its "#") costs that line alone: it is reported, the records before and after it stay,
# the update run writes the file back without it, and the boot step boots the good records,
# with the update server up or down. Each row installs images with clean starts, damages
# the manifest and starts the launcher twice.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
run_update_test '
q="'"'"'"
manifest_file() { echo "$exe/update_manifest.lst"; }

# installed NAME...: a fresh home in which the images NAME... (the greatest last) were each
# fetched and booted by a clean start, the newest listed first; the site keeps listing them.
installed() {
  local listed=() name
  fresh_home
  for name in "$@"; do
    publish "$name"
    listed=("$name" "${listed[@]}")
    site_list "${listed[@]}"
    update_run
    expect_boot "$row: clean start" "$name"
  done
}

# Damages: a record cut short within its hash, the second header comment without its "#"
# (before every record), a copied record.
cut_line() { list_line "$1" | cut -c1-30; }
damage_after_records() {
  local cut
  cut=$(cut_line "$1")
  printf "%s\n" "$cut" >> "$(manifest_file)"
  damaged_text=$cut
}
damage_header() {
  sed -i "2s/^# //" "$(manifest_file)"
  damaged_text=$(sed -n 2p "$(manifest_file)")
}
duplicate_record() { list_line "$1" >> "$(manifest_file)"; echo >> "$(manifest_file)"; }

# failed_boot_of NAME: the next start finds NAME in bootname.txt (its boot failed); the
# file is written just before the launcher starts (update_run removes it first).
failed_boot_of() {
  launcher_wrap=(sh -c "printf \"%s\\n\" \"\$1\" > \"\$2\"; shift 2; exec \"\$@\"" sh "$1" "$cfg/bootname.txt")
}

# start_with SERVER LABEL: one start with the server "up" or "down".
start_with() {
  : > "$log"
  if [ "$1" = down ]; then
    bash "$demo" stop
    update_run
    bash "$demo" start
  else
    update_run
  fi
  no_inject
}

# expect_damage_reported LABEL N: the damaged line was reported N times (the parser names
# the line after its message).
expect_damage_reported() {
  local n
  n=$(count_lines "$damaged_text")
  [ "$n" = "$2" ] && pass "$1: damaged line reported $2 time(s)" ||
    fail "$1: damaged line reported $n times, wanted $2; log: $(tail -n 20 "$log" | cut -c1-200)"
}

# expect_clean_file LABEL: the manifest holds no damaged line any more.
expect_clean_file() {
  grep -qxF -- "$damaged_text" "$(manifest_file)" &&
    fail "$1: damaged line still in the manifest: $(cat "$(manifest_file)")" ||
    pass "$1: damaged line gone from the manifest"
}

expect_no_creating_new() {
  expect_no_line "$1" "Unable to load local manifest file ${q}$(manifest_file)${q}, creating new."
}

# --- Case 1: a damaged line after the record of an intact image.
row="case 1, server up"
installed client_1
damage_after_records client_1
start_with up
expect_boot "$row, first start" client_1
expect_requests "$row, first start" "$root_path/$list_name 200"
expect_damage_reported "$row, first start" 1
expect_no_creating_new "$row, first start"
expect_clean_file "$row, first start"
expect_copy "$row, first start" client_1
start_with up
expect_boot "$row, second start" client_1
expect_requests "$row, second start" "$root_path/$list_name 200"
expect_damage_reported "$row, second start" 0

row="case 1, server down"
installed client_1
damage_after_records client_1
for run in first second; do
  start_with down
  expect_boot "$row, $run start" client_1
  expect_damage_reported "$row, $run start" 1
done

# --- Case 2: a damaged line before every record.
row="case 2, server down"
installed client_1
damage_header
for run in first second; do
  start_with down
  expect_boot "$row, $run start" client_1
  expect_damage_reported "$row, $run start" 1
done

row="case 2, server up"
installed client_1
damage_header
start_with up
expect_boot "$row, first start" client_1
expect_requests "$row, first start" "$root_path/$list_name 200"
expect_clean_file "$row, first start"
start_with up
expect_boot "$row, second start" client_1
expect_requests "$row, second start" "$root_path/$list_name 200"

# --- Case 3: client_3.1 and client_3.0, both on disk and listed, a damaged line before
# them. client_3.0 stays recorded, and when client_3.1 fails its boot, client_3.0 boots.
row="case 3"
installed client_3.0 client_3.1
damage_header
start_with up
expect_boot "$row, first start" client_3.1
expect_requests "$row, first start" "$root_path/$list_name 200"
expect_copy "$row, first start" client_3.1
expect_copy "$row, first start" client_3.0
expect_clean_file "$row, first start"
failed_boot_of client_3.1
start_with up
expect_boot "$row, client_3.1 failed its boot" client_3.0
expect_line "$row, client_3.1 failed its boot" "Skipping, will try older images."
expect_requests "$row, client_3.1 failed its boot" "$root_path/$list_name 200"

# The same with a new build published: client_3.2 is fetched, the older records stay, and
# when client_3.2 fails its boot the next older image, client_3.1, boots.
row="case 3, new build"
installed client_3.0 client_3.1
damage_header
publish client_3.2
site_list client_3.2 client_3.1 client_3.0
start_with up
expect_boot "$row, first start" client_3.2
expect_requests "$row, first start" "$root_path/$list_name 200" "$root_path/client_3.2 200"
for name in client_3.2 client_3.1 client_3.0; do expect_copy "$row, first start" "$name"; done
expect_clean_file "$row, first start"
failed_boot_of client_3.2
start_with up
expect_boot "$row, client_3.2 failed its boot" client_3.1
expect_requests "$row, client_3.2 failed its boot" "$root_path/$list_name 200"

# --- Case 4: the record of the only image copied, and its last boot failed: the copy is no
# other image, so the image boots again, at each start.
for server in up down; do
  row="case 4, server $server"
  installed client_1
  duplicate_record client_1
  for run in first second; do
    failed_boot_of client_1
    start_with "$server"
    expect_boot "$row, $run start" client_1
    expect_line "$row, $run start" "No other images, retrying."
    expect_no_line "$row, $run start" "Sorry, no valid executables found - cannot start game."
  done
done
'

#!/usr/bin/env bash
# Which listed files the update run downloads: the first ordinary file and (in beta-test
# mode) the first beta file when they changed, every file whose copy on disk has another
# size, and never a name that leads out of the executables folder or that the launcher's
# own files own, nor a record that carries the updater's mark of an unfinished replacement.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
run_update_test '
q="'"'"'"

# List client_b, client_a, both missing: only client_b, the first ordinary file.
fresh_home
publish client_b
publish client_a
site_list client_b client_a
update_run -v
expect_boot "first only" client_b
expect_requests "first only" "$root_path/$list_name 200" "$root_path/client_b 200"
expect_line "first only" "One file to update."
expect_not_listed "first only" client_a

# client_b up to date, client_a still missing: nothing, client_b was the first.
update_run -v
expect_requests "first up to date" "$root_path/$list_name 200"
expect_line "first up to date" "Everything appears to be up to date already."
expect_boot "first up to date" client_b

# Copies of another size on disk are fetched wherever they stand, beta names too (mode off).
publish client_beta_1
site_list client_b client_beta_1 client_a
echo short > "$exe/client_a"
echo short > "$exe/client_beta_1"
: > "$log"
update_run -v
expect_requests "wrong size" "$root_path/$list_name 200" "$root_path/client_beta_1 200" "$root_path/client_a 200"
expect_line "wrong size" "File ${q}client_a${q} had different expected size, forcing update."
expect_line "wrong size" "File ${q}client_beta_1${q} had different expected size, forcing update."
expect_line "wrong size" "2 files to update."
expect_copy "wrong size" client_a
expect_copy "wrong size" client_beta_1
expect_boot "wrong size" client_b

# Beta-test mode, list client_beta2, client_b, client_beta1, all changed: client_beta2 and
# client_b; client_beta2, the greatest name, boots.
fresh_home
publish client_beta2
publish client_b 2
publish client_beta1
site_list client_beta2 client_b client_beta1
update_run -b -v
expect_requests beta "$root_path/$list_name 200" "$root_path/client_beta2 200" "$root_path/client_b 200"
expect_line beta "Found first beta file ${q}client_beta2${q}."
expect_line beta "Found first file ${q}client_b${q}."
expect_line beta "2 files to update."
expect_not_listed beta client_beta1
expect_boot beta client_beta2

# Beta-test mode off again (-u): the changed beta image is left alone.
publish client_beta2 2
site_list client_beta2 client_b client_beta1
update_run -u
expect_requests "beta off" "$root_path/$list_name 200"
expect_boot "beta off" client_b

# Names that are absolute or climb out with "..": never fetched, reported, and they do not
# count as the first ordinary file.
fresh_home
publish client_c
h=0123456789abcdef0123456789abcdef01234567
site_list "=$h         10 ../escape" "=$h         10 /tmp/absolute_image" "=$h         10 a/../../escape2" client_c
update_run -v
expect_requests unsafe "$root_path/$list_name 200" "$root_path/client_c 200"
for name in ../escape /tmp/absolute_image a/../../escape2; do
  expect_line unsafe "Skipping file ${q}$name${q}, its name leads outside the executables folder."
done
[ ! -e "$cfg/escape" ] && [ ! -e "$cfg/escape2" ] && [ ! -e /tmp/absolute_image ] &&
  pass "unsafe: nothing written outside" || fail "unsafe: a file was written outside"
expect_copy unsafe client_c
expect_boot unsafe client_c

# An empty list: nothing to do, the image on disk boots.
site_list "=# no files today"
: > "$log"
update_run
expect_line "empty list" "Everything appears to be up to date already."
expect_boot "empty list" client_c

# Names shaped like the temporary files of replacements of the own files of the launcher
# in the executables folder (the sweep of leftovers at each start would remove them), and
# a record whose hash is the mark of an unfinished replacement (never taken as up to
# date): each refused, none counts as the first ordinary file, so client_1 is fetched; the
# next start fetches nothing, and a start without the server still boots client_1.
fresh_home
own_names="update_manifest.lst.AbC123 download.tmp.Q1w2E3 lock.tmp.zzzzzz"
for name in $own_names client_2 client_1; do publish "$name"; done
site_list $own_names "=0000000000-replacement-unfinished $(stat -c %s "$pub/client_2") client_2" client_1
for run in "first start" "second start"; do
  rm -f "$log"
  update_run
  for name in $own_names; do
    expect_line "$run" "Skipping file ${q}$name${q} - name of one of the updater${q}s own files."
    expect_not_listed "$run" "$name"
  done
  expect_line "$run" "Skipping file ${q}client_2${q} - its hash is the updater${q}s mark of an unfinished replacement."
  expect_not_listed "$run" client_2
  expect_boot "$run" client_1
done
expect_requests "second start" "$root_path/$list_name 200"
bash "$demo" stop
update_run
bash "$demo" start
expect_boot "without the server" client_1

# A manifest whose good line for client_1 is followed by a damaged line, client_1 gone from
# the folder: the line is skipped (no "creating new"), and the record vouches for no
# missing file: client_1 is fetched and boots.
fresh_home
publish client_1 2
site_list client_1
mkdir -p "$exe"
printf "%s\nnot a manifest line\n" "$(list_line client_1)" > "$exe/update_manifest.lst"
update_run
expect_no_line "damaged line" "Unable to load local manifest file ${q}$exe/update_manifest.lst${q}, creating new."
expect_requests "damaged line" "$root_path/$list_name 200" "$root_path/client_1 200"
expect_copy "damaged line" client_1
expect_boot "damaged line" client_1
'

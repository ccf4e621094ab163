#!/usr/bin/env bash
# The update run against the demo update server: a fresh download and boot, an unchanged
# second run that downloads nothing, and an image changed on the server fetched again.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
run_update_test '
# Fresh home, list: client_beta_2.1, client_2.0 (beta-test mode off). Only the ordinary image
# is fetched; the window shows while the run goes on (the server sends slowly), then the
# image boots.
fresh_home
publish client_beta_2.1
publish client_2.0 1 100000
slow_server 50k
site_list client_beta_2.1 client_2.0
: > "$access"
timeout 60 "$launcher" -v > "$HOME/stdout" 2>&1 &
pid=$!
[ -n "$(find_window)" ] && pass "fresh: the window shows" || fail "fresh: no window"
wait "$pid"
rc=$?
expect_boot fresh client_2.0
expect_requests fresh "$root_path/$list_name 200" "$root_path/client_2.0 200"
expect_copy fresh client_2.0
expect_not_listed fresh client_beta_2.1
[ "$(stat -c %a "$exe/client_2.0")" = 700 ] || fail "fresh: image mode $(stat -c %a "$exe/client_2.0")"
for line in "Retrieved 2 records from remote server." \
    "No backing file for '"'"'$exe/client_beta_2.1'"'"'." \
    "File '"'"'client_2.0'"'"' missing, should update." \
    "Found first file '"'"'client_2.0'"'"'." \
    "One file to update." \
    "Starting download of file '"'"'$root_path/client_2.0'"'"'."; do
  expect_line fresh "$line"
done
expect_no_line fresh "Found first beta file '"'"'client_beta_2.1'"'"'."
[ "$(sed -n 1,5p "$exe/update_manifest.lst" | head -c 2)" = "# " ] &&
  [ "$(grep -vc "^#\|^\$" "$exe/update_manifest.lst")" = 1 ] && pass "fresh: manifest holds one record" ||
  fail "fresh: manifest $(cat "$exe/update_manifest.lst")"

slow_server ""

# The same home again, not verbose: only the list is fetched, the image boots again.
update_run
expect_boot unchanged client_2.0
expect_requests unchanged "$root_path/$list_name 200"
expect_line unchanged "Everything appears to be up to date already."
expect_no_line unchanged "File '"'"'client_2.0'"'"' up to date."
expect_copy unchanged client_2.0

# Verbose: the per-file lines of an unchanged image.
update_run -v
expect_boot "unchanged verbose" client_2.0
expect_line "unchanged verbose" "File '"'"'client_2.0'"'"' up to date."

# The image changes on the server (same size, other content): fetched again, the manifest
# takes the new hash, and the new version boots. Not verbose, the download taking about two
# seconds: percentage lines, at most one per second.
publish client_2.0 2 100000
site_list client_beta_2.1 client_2.0
slow_server 50k
update_run
slow_server ""
grep -qE "^ {0,2}[0-9]{1,3}\.[0-9]% complete\.\$" "$log" && pass "changed: percentage lines" ||
  fail "changed: no percentage line: $(cat "$log")"
expect_boot changed client_2.0
expect_requests changed "$root_path/$list_name 200" "$root_path/client_2.0 200"
expect_copy changed client_2.0
[ "$(grep -c " client_2.0\$" "$exe/update_manifest.lst")" = 1 ] && pass "changed: one manifest record" ||
  fail "changed: manifest $(cat "$exe/update_manifest.lst")"
'

#!/usr/bin/env bash
# The update run when the list cannot be had (server down, list missing, list corrupt):
# nothing is downloaded and the launcher boots the image it already has.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
run_update_test '
fresh_home
publish client_3.0
site_list client_3.0
update_run
expect_boot "first run" client_3.0
expect_copy "first run" client_3.0
cp "$exe/update_manifest.lst" "$HOME/manifest.before"
fetch_error="Error fetching update file '"'"'$list_name'"'"' from remote server, aborting update."

# Server down: nothing listens on port 80.
bash "$demo" stop
publish client_3.1
site_list client_3.1 client_3.0
update_run
expect_boot "server down" client_3.0
expect_line "server down" "$fetch_error"
grep -q "connect failed" "$log" && pass "server down: connect failure logged" || fail "server down: log $(cat "$log")"
cmp -s "$exe/update_manifest.lst" "$HOME/manifest.before" && pass "server down: manifest unchanged" ||
  fail "server down: manifest changed"
bash "$demo" start

# The list is missing on the server (404).
rm "$pub/$list_name"
: > "$log"
update_run
expect_boot "list 404" client_3.0
expect_requests "list 404" "$root_path/$list_name 404"
expect_line "list 404" "$fetch_error"
expect_not_listed "list 404" client_3.1

# The list is not compressed data.
echo "0123456789abcdef0123 10 client_3.1" > "$pub/$list_name"
: > "$log"
update_run
expect_boot "corrupt list" client_3.0
expect_requests "corrupt list" "$root_path/$list_name 200"
expect_line "corrupt list" "$fetch_error"
expect_not_listed "corrupt list" client_3.1
'

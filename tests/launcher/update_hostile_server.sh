#!/usr/bin/env bash
# The update run against a hostile update server: bad bodies, bad lengths, a cut list and
# list records that the local manifest cannot hold. Whatever the server sends, the image
# on disk stays byte for byte the old one, the manifest stays unchanged, no partial
# download is left behind and the old image boots.
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
hostile_script "$0" "$@"

# The home every case starts from: client_3.0 (variant 1) fetched and booted cleanly.
installed_base
expect_copy "clean start" client_3.0
old_line=$(list_line client_3.0)
list_get="$root_path/$list_name 200"
image_get="$root_path/client_3.0 200"

# A new version of client_3.0 of another size on the server, listed with its true line.
new_version() {
  publish client_3.0 2 "${1:-6000}"
  site_list client_3.0
}

# hash SIZE NAME with a hash of NAME's site copy.
site_hash() { sha1sum < "$pub/$1" | cut -c1-40; }

# Filler comment lines that do not compress, so that a cut list stream holds complete
# records before the cut.
filler() { head -c 60000 /dev/urandom | od -An -tx1 -v | tr -d ' ' | sed 's/^/# /'; }

# Each case sets up the site and the faults and sets want, the requests it expects.
case_short_length() { new_version; fault "$root_path/client_3.0" short; want=("$list_get" "$image_get"); }
case_short_no_length() { new_version; fault "$root_path/client_3.0" cut; want=("$list_get" "$image_get"); }
case_size_larger() {
  new_version
  site_list "=$(site_hash client_3.0) $(($(stat -c %s "$pub/client_3.0") - 100)) client_3.0"
  want=("$list_get" "$image_get")
}
case_size_smaller() {
  new_version
  site_list "=$(site_hash client_3.0) $(($(stat -c %s "$pub/client_3.0") + 100)) client_3.0"
  want=("$list_get" "$image_get")
}
case_bytes_after() {
  new_version 3000
  # A second response of the same size in the same write: never written over the image.
  publish evil_3.0 9 3000
  fault "$root_path/client_3.0" extra "$root_path/evil_3.0"
  want=("$list_get" "$image_get")
}
case_length_wraps() { new_version; fault "$root_path/client_3.0" clen size+4294967296; want=("$list_get" "$image_get"); }
case_length_over_int() { new_version; fault "$root_path/client_3.0" clen 2147483648; want=("$list_get" "$image_get"); }
case_cut_list() {
  publish client_3.1 2
  { list_line client_3.1; echo; echo "$old_line"; filler; } | gz_list_text
  fault "$root_path/$list_name" cut
  want=("$list_get")
}
own_file() {
  printf '#!/bin/sh\necho replaced\n' > "$pub/$1"
  site_list "$1" client_3.0
  want=("$list_get")
}
case_own_manifest() { own_file update_manifest.lst; }
case_own_download() { own_file download.tmp; }
case_own_lock() { own_file lock.tmp; }
case_name_cr() {
  publish $'client\r3.5' 2
  site_list $'client\r3.5' client_3.0
  want=("$list_get")
}
case_name_long() {
  local dir
  dir=$(printf 'd%.0s' $(seq 1 199))
  mkdir -p "$pub/$dir/$dir/$dir/$dir/$dir"
  publish "$dir/$dir/$dir/$dir/$dir/client_3.6" 2
  site_list "$dir/$dir/$dir/$dir/$dir/client_3.6" client_3.0
  want=("$list_get")
}
case_hash_long() {
  publish client_3.7 2
  site_list "=$(site_hash client_3.7)$(printf '0%.0s' $(seq 1 1100)) $(stat -c %s "$pub/client_3.7") client_3.7" \
    client_3.0
  want=("$list_get")
}
case_crlf_list() {
  publish client_3.8 2
  publish $'client_3.8\r' 2
  publish $'client_3.0\r' 1
  { echo "# a list with CR LF line ends"; list_line client_3.8; echo; echo "$old_line"; } |
    sed 's/$/\r/' | gz_list_text
  want=("$list_get")
}
case_negative_size() {
  publish client_3.9 2
  site_list "=$(site_hash client_3.9) -5 client_3.9" client_3.0
  want=("$list_get")
}

# label | case | outcome ("old": the old image stays; "old or new": the new version may
# also be installed, complete and as listed)
cases=(
  "short body with Content-Length|case_short_length|old"
  "short body without Content-Length|case_short_no_length|old"
  "body larger than listed|case_size_larger|old"
  "body smaller than listed|case_size_smaller|old"
  "bytes after the response|case_bytes_after|old or new"
  "Content-Length that wraps to the size|case_length_wraps|old"
  "Content-Length beyond int|case_length_over_int|old"
  "cut list stream|case_cut_list|old"
  "list names the manifest file|case_own_manifest|old"
  "list names the temporary file|case_own_download|old"
  "list names the lock file|case_own_lock|old"
  "name with a carriage return|case_name_cr|old"
  "name too long for the manifest|case_name_long|old"
  "hash too long for the manifest|case_hash_long|old"
  "CR LF list|case_crlf_list|old"
  "negative size|case_negative_size|old"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r label setup outcome <<< "$entry"
  rm -rf "$pub"
  mkdir -p "$pub"
  publish client_3.0
  clear_faults
  want=()
  "$setup"
  clone_home "$base"
  update_run
  expect_requests "$label" "${want[@]}"
  if [ "$outcome" = "old or new" ] && cmp -s "$pub/client_3.0" "$exe/client_3.0"; then
    expect_boot "$label" client_3.0
    expect_copy "$label (new version installed)" client_3.0
    cmp -s "$pub/client_3.0" "$(booted_image client_3.0)" && pass "$label: new version booted" ||
      fail "$label: the booted image is not the new version"
  else
    expect_intact "$label" "$base" client_3.0
  fi
  [ ! -s "$exe/lock.tmp" ] || fail "$label: lock file written"
done

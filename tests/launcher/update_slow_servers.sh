#!/usr/bin/env bash
# The update run against servers that are slow or never end: an image body, an image's
# header section and the list trickled at 1 byte per second, an endless chunked body at
# 20 KB/s, endless header lines and an endless list of valid records (with a memory limit
# on the launcher); and, for the image and for the list, a chunked body whose size line or
# line after chunk data never ends, or whose trailer lines never end; and an 8 MiB image,
# and the list, sent at full speed as one-byte chunks whose size lines each carry a chunk
# extension of 250,000 bytes (every line below its bound, yet 2 TB for the image). The
# launcher uses its real figures (less than 1 KiB in 60 s fails a transfer, a header
# section and each chunk framing line are bounded, and a chunked body's framing as a whole
# by the body it carries), so the cases run side by side, each in a namespace of its own:
# every run ends in bounded time and leaves no partial file; it boots the old image, except
# after endless trailer lines: the body before them is whole, so the new image (or the list
# and then the new image) is taken and boots.
#   update_slow_servers.sh [CASE...]   only the cases named (by hand)
set -u
source "$SOURCE_DIR/tests/launcher/update_test_lib.bash"
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# The progress window of a transfer, and the margin allowed over it for start-up, the list
# and a busy machine. The guard only keeps a hanging run from holding the test for ever.
window_s=60
margin_s=45
guard_s=150
# Address space for the endless list: far more than a normal run needs, far less than the
# list would take.
memory_kb=2000000

if [ "${1:-}" != inside ]; then
  out=$(mktemp -d)
  cases=(trickled_body trickled_headers trickled_list endless_chunked endless_headers endless_list
    endless_size_line endless_size_line_list endless_chunk_end endless_chunk_end_list
    endless_trailer endless_trailer_list framing_flood framing_flood_list)
  [ $# -eq 0 ] || cases=("$@")
  pids=()
  for c in "${cases[@]}"; do
    run_hostile_test "source $(printf %q "$self") inside $c" > "$out/$c" 2>&1 &
    pids+=($!)
  done
  status=0
  for i in "${!cases[@]}"; do
    wait "${pids[$i]}" || status=1
    echo "=== ${cases[$i]}"
    cat "$out/${cases[$i]}"
  done
  rm -rf "$out"
  exit "$status"
fi
case=$2

fresh_home
publish client_3.0
site_list client_3.0
update_run
expect_boot "$case: clean start" client_3.0
base="$HOME_ROOT/base"
snapshot_home "$base"

# A new version of the image is listed; the fault decides how it (or the list) arrives.
# An image with 32 KiB to carry before a framing line that never ends lets the line reach
# its own bound; with the small list before it, the bound of the body's framing ends it.
padding=6000
case $case in
  endless_size_line | endless_chunk_end) padding=40000 ;;
  framing_flood) padding=$((8 * 1024 * 1024)) ;;
esac
publish client_3.0 2 "$padding"
site_list client_3.0
limit=unlimited
want_line="Unable to update file 'client_3.0' - download failed."
case $case in
  trickled_body) fault "$root_path/client_3.0" trickle_body ;;
  trickled_headers) fault "$root_path/client_3.0" trickle_head ;;
  trickled_list)
    fault "$root_path/$list_name" trickle_body
    want_line="Error fetching update file '$list_name' from remote server, aborting update."
    ;;
  endless_chunked) fault "$root_path/client_3.0" endless_chunked 20000 ;;
  endless_headers) fault "$root_path/client_3.0" endless_headers ;;
  endless_list)
    fault "$root_path/$list_name" endless_list
    # Under a sanitizer no address space limit can apply (its shadow memory is reserved up
    # front): there the list's own bound alone must end the run.
    [ -n "${VELK_SANITIZER:-}" ] || limit=$memory_kb
    want_line="Error fetching update file '$list_name' from remote server, aborting update."
    ;;
  endless_size_line | endless_chunk_end | endless_trailer | framing_flood) fault "$root_path/client_3.0" "$case" ;;
  endless_*_list | framing_flood_list)
    fault "$root_path/$list_name" "${case%_list}"
    want_line="Error fetching update file '$list_name' from remote server, aborting update."
    ;;
esac

: > "$access"
rm -f "$HOME"/started_* "$cfg/bootname.txt"
t0=$(date +%s%N)
(ulimit -v "$limit" && exec timeout -s KILL "$guard_s" "$launcher") > "$HOME/stdout" 2>&1
rc=$?
run_s=$((($(date +%s%N) - t0) / 1000000000))
echo "$case: the run took $run_s s, exit code $rc"

[ "$run_s" -le $((window_s + margin_s)) ] && pass "$case: ended within ${window_s} s + ${margin_s} s" ||
  fail "$case: ran $run_s s (guard ${guard_s} s)"
case $case in
  trickled_*)
    # Some bytes keep coming, so no failure before a whole window has passed.
    [ "$run_s" -ge "$window_s" ] && pass "$case: not given up before ${window_s} s" ||
      fail "$case: given up after $run_s s"
    ;;
esac
case $case in
  endless_trailer*)
    expect_boot "$case" client_3.0
    expect_copy "$case" client_3.0
    ;;
  *)
    expect_intact "$case" "$base" client_3.0
    expect_line "$case" "$want_line"
    ;;
esac
# The bound ended it (the warning may follow the progress dots on its log line).
bound_text=""
case $case in
  endless_size_line | endless_chunk_end)
    bound_text="Warning in velk_http_data_processor_oline::process_incoming_data(), chunk framing line longer than 262144 bytes."
    ;;
  framing_flood* | endless_size_line_list | endless_chunk_end_list)
    bound_text="Warning in velk_http_data_processor_oline::process_incoming_data(), chunk framing longer than 65536 bytes plus 8 per body byte."
    ;;
esac
if [ -n "$bound_text" ]; then
  [ "$(grep -cF -- "$bound_text" "$log")" = 1 ] && pass "$case: ended at the bound: '$bound_text'" ||
    fail "$case: no (or more than one) log line with '$bound_text'"
fi

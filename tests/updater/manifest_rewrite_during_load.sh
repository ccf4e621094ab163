#!/usr/bin/env bash
# The manifest load (tools/updater/manifest_load_probe) against a file that changes or
# fails while it is read. A large manifest is rewritten in place with a short text, as
# `cat short > file` does it (cut to nothing, then written), or grows, while the probe
# loads it: the load gives the records of the bytes it read (a line cut by the change is a
# damaged line, skipped) and never dies of a signal. Then reads of the file made to fail or
# to find it empty (an LD_PRELOAD shim, so a sanitizer build checks these error paths for
# leaks): -1 with a report, or the records read until then.
# REWRITE_ROUNDS sets the number of loads that meet a change (default 6).
set -u
source "$SOURCE_DIR/tests/support/shell_checks.sh"
probe="$TOOLS_DIR/manifest_load_probe"
rounds=${REWRITE_ROUNDS:-6}

work=$(mktemp -d)
probe_pid=
finish() {
  exec 3>&- 4<&-
  if [ -n "$probe_pid" ]; then
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
trap '' PIPE  # a probe that died must not take the test with it

header='# This is an automatically generated file - do not modify
# It contains a list of the files currently managed by the
# updater.  Changing or deleting it may cause your next
# update to download far more things than it needs.
'
lines=1500000
{
  printf '%s\n' "$header"
  awk -v n=$lines 'BEGIN {
    for (i = 0; i < n; i++)
      printf "%08x%08x%08x%08x%08x %10d images/file_%07d.bin\n", i, n - i, 3 * i, 5 * i, 7 * i, i % 50000, i
  }'
} > "$work/big"
{
  printf '%s\n' "$header"
  printf '0123456789abcdef0123 %10d short_%d\n' 1 1 2 2 3 3
} > "$work/short"
awk 'BEGIN {
  for (i = 0; i < 20000; i++) printf "%040d %10d more/file_%07d.bin\n", i, i, i
}' > "$work/more"
file="$work/update_manifest.lst"

# --- Rewritten or grown while loaded. Each round makes the file whole, lets the probe start
# a load and changes the file at once: even rounds rewrite it with the short text, odd
# rounds append to it. The probe opens the file within microseconds and then needs a good
# part of a second for its 114 MB, so the change lands inside the load.
mkfifo "$work/to_probe" "$work/from_probe"
"$probe" "$file" < "$work/to_probe" > "$work/from_probe" 2>&1 &
probe_pid=$!
exec 3> "$work/to_probe" 4< "$work/from_probe"

most=$((lines + 20000))
bad_results=
died=
for round in $(seq "$rounds"); do
  cat "$work/big" > "$file"
  echo load >&3
  if ! read -r -t 120 line <&4 || [ "$line" != loading ]; then
    died=$round
    break
  fi
  if [ $((round % 2)) -eq 0 ]; then
    cat "$work/short" > "$file"
  else
    cat "$work/more" >> "$file"
  fi
  result=
  while read -r -t 120 line <&4; do
    case "$line" in
      result=*) result=$line; break ;;
    esac
  done
  if [ -z "$result" ]; then
    died=$round
    break
  fi
  echo "round $round: $result"
  # A count that the records match: a line cut by the change costs that line alone.
  if [[ ! "$result" =~ ^result=([0-9]+)\ records=([0-9]+)\ damaged=[0-9]+$ ]] ||
    [ "${BASH_REMATCH[1]}" != "${BASH_REMATCH[2]}" ] || [ "${BASH_REMATCH[2]}" -gt "$most" ]; then
    bad_results+="round $round: $result"$'\n'
  fi
done
exec 3>&-
wait "$probe_pid"
status=$?
probe_pid=
signal=
[ "$status" -gt 128 ] && signal=" (signal $((status - 128)))"
check "the load never dies while the file is rewritten or grows" \
  "${died:+died in round $died }exit $status$signal" "exit 0"
check "each load gives the records of what it read" "$bad_results" ""

# --- Reads of the file that fail or find nothing (only reads of the manifest itself are
# touched). A regular file comes whole with its first read; the second finds its
# end. Through a pipe the file comes in blocks.
small="$work/small.lst"
cp "$work/short" "$small"
mkfifo "$work/pipe.lst"
read_failed() { echo "Error in norq_file_manifest::load_file() - unable to read file '$1'."; }
run_injected() {  # PATH RULE: one load with the shim's RULE; prints its output and exit status
  if [ -p "$1" ]; then cat "$small" > "$1" 2>/dev/null & fi
  bash "$SOURCE_DIR/tests/support/inject_fault.sh" -P "$1" "$2" "$probe" "$1" 1 2>&1
  echo "exit $?"
  wait
}
inject_case() {  # NAME PATH RULE EXPECTED
  check "$1" "$(run_injected "$2" "$3" | grep -v '^loading$')" "$4"
}
inject_case "the first read fails" "$small" read:error=EIO:when=1 "$(read_failed "$small")
result=-1 records=0 damaged=0
exit 0"
inject_case "the read that would find the end fails" "$small" read:error=EIO:when=2 "$(read_failed "$small")
result=-1 records=3 damaged=0
exit 0"
# The reader's first block (64 KiB) ends within a line, and the next read fails: the
# records of the whole lines before it stay, and the cut line is no line.
medium="$work/medium.lst"
head -n 1005 "$work/big" > "$medium"
whole_lines=$(($(head -c 65536 "$medium" | tr -cd '\n' | wc -c) - 5))
inject_case "a read after a block that ends within a line fails" "$medium" read:error=EIO:when=2 \
  "$(read_failed "$medium")
result=-1 records=$whole_lines damaged=0
exit 0"
inject_case "the file is empty by the time it is read" "$small" read:retval=0 "result=0 records=0 damaged=0
exit 0"
inject_case "the first read through a pipe fails" "$work/pipe.lst" read:error=EIO:when=1 \
  "$(read_failed "$work/pipe.lst")
result=-1 records=0 damaged=0
exit 0"

finish_checks

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a while,
# several at once. A target that fails leaves the tail of its log and its crash input
# (shown in hex) in the output; the script then exits with 1.
# Usage: scripts/fuzz.sh [seconds per target, default 30] [targets...]
# Environment: FUZZ_JOBS   targets run at once (default: the number of processors)
#              FUZZ_RUNS   stop a target after this many executions (default: no limit)
#              FUZZ_BUILD  build folder (default: build-fuzz in the checkout)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# The sanitizers' options are this stage's own, whatever the caller's shell holds (as each
# test's are, tests/CMakeLists.txt), so that nothing there (detect_leaks=0, halt_on_error=0,
# an exit code of 0, suppressions) can weaken it: every report ends the target with its
# stack (the build makes every check of undefined behaviour fatal as well), and leaks are
# checked (libFuzzer's -detect_leaks, on here, needs LeakSanitizer on).
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
unset LSAN_OPTIONS
seconds=${1:-30}
shift || true
build=${FUZZ_BUILD:-$top/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
runs=${FUZZ_RUNS:--1}
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DVELK_FUZZ=ON -DVELK_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=$(cd "$top/fuzz" && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')
fi
build_targets=()
for t in $targets; do build_targets+=("fuzz_$t"); done
set +e
cmake --build "$build" -j"$(nproc)" --target "${build_targets[@]}" -- --no-print-directory 2>&1 |
  grep -Ev '^\[ *[0-9]+%\]'
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || { echo "building the fuzz targets failed"; exit 1; }

# One target: its corpus grows in the build folder, the seeds are read as they are.
run_one() {
  local t=$1 corpus="$build/corpus/$1" crashes="$build/crashes/$1"
  rm -rf "$crashes"
  mkdir -p "$corpus" "$crashes"
  local seeds=()
  [ -d "$top/fuzz/seeds/$t" ] && seeds+=("$top/fuzz/seeds/$t")
  local start=$SECONDS rc=0
  "$build/fuzz_$t" -max_total_time="$seconds" -runs="$runs" -max_len=4096 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$build/fuzz_$t.log" 2>&1 || rc=$?
  echo "$rc $((SECONDS - start))" >"$build/fuzz_$t.status"
}

echo "=== fuzz targets, ${seconds}s each, $jobs at once: $targets"
for t in $targets; do
  rm -f "$build/fuzz_$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
done
wait

failed=0
for t in $targets; do
  log="$build/fuzz_$t.log"
  read -r rc took <"$build/fuzz_$t.status" || { rc=1; took=?; }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -n 1 || true)
  printf 'fuzz_%-16s %s  executions %s  %ss  %s exec/s  %s\n' "$t" \
    "$([ "$rc" -eq 0 ] && echo ok || echo FAILED)" "${execs:-?}" "$took" "${rate:-?}" "${cov:-?}"
  if [ "$rc" -ne 0 ]; then
    failed=1
    echo "--- fuzz_$t failed (exit $rc); the end of $log:"
    tail -n 40 "$log"
    for crash in "$build/crashes/$t"/*; do
      [ -f "$crash" ] || continue
      echo "--- input $crash (first 512 bytes):"
      head -c 512 "$crash" | od -A x -t x1z -v
    done
  fi
done
exit $failed

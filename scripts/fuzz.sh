#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a while.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DVELK_FUZZ=ON -DVELK_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cd "$top/fuzz" && ls *.cpp | sed 's/\.cpp$//')
for t in $targets; do
  cmake --build "$build" -j"$(nproc)" --target "fuzz_$t" -- --no-print-directory | grep -Ev '^\[ *[0-9]+%\]' || true
done
for t in $targets; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  seeds=()
  [ -d "$top/fuzz/seeds/$t" ] && seeds+=("$top/fuzz/seeds/$t")
  echo "=== fuzz_$t for ${seconds}s"
  if ! "$build/fuzz_$t" -max_total_time="$seconds" -max_len=4096 \
      "$corpus" "${seeds[@]}" > "$build/fuzz_$t.log" 2>&1; then
    tail -n 40 "$build/fuzz_$t.log"
    echo "fuzz_$t found a failure (log: $build/fuzz_$t.log)"
    exit 1
  fi
  grep -E '^#[0-9]+ +DONE' "$build/fuzz_$t.log" || tail -n 3 "$build/fuzz_$t.log"
done

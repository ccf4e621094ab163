#!/usr/bin/env bash
# Manifest load, find and save at 10k, 100k and 1M records (bench_manifest), and in the same
# run awk counting the lines of the very same files: the load must beat
#   awk '{n++} END {print n}' FILE
# and every operation must grow about linearly (the 1M case within 12x of the 100k case).
# Usage: bash bench/manifest_vs_awk.sh   (after a build; BUILD_DIR defaults to build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
bench="$build/bench/bench_manifest"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

MANIFEST_BENCH_DIR="$dir" "$bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$dir/result.json" --benchmark_out_format=json >/dev/null

"${PYTHON3:-/usr/bin/python3}" - "$dir" <<'PY'
import json, subprocess, sys, time

folder = sys.argv[1]
with open(folder + "/result.json") as f:
    runs = json.load(f)["benchmarks"]

# Median real time per operation and size, in milliseconds.
median = {}
for run in runs:
    if run.get("aggregate_name") != "median":
        continue
    op, size = run["run_name"].split("/")
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    median[(op, int(size))] = run["real_time"] * unit

def awk_ms(path):
    best = None
    for _ in range(5):
        start = time.perf_counter()
        subprocess.run(["awk", "{n++} END {print n}", path], check=True, stdout=subprocess.DEVNULL)
        took = (time.perf_counter() - start) * 1e3
        best = took if best is None else min(best, took)
    return best

failures = 0
sizes = [10000, 100000, 1000000]
print("%-14s %10s %12s %14s" % ("operation", "records", "ms (median)", "records/s"))
for op in ("manifest_load", "manifest_find", "manifest_save"):
    for n in sizes:
        ms = median[(op, n)]
        print("%-14s %10d %12.2f %14.0f" % (op, n, ms, n / (ms / 1e3)))
    ratio = median[(op, 1000000)] / median[(op, 100000)]
    ok = ratio <= 12.0
    failures += not ok
    print("%-14s 1M / 100k = %.1fx  %s" % (op, ratio, "ok" if ok else "FAIL (above 12x)"))

print()
print("%10s %14s %14s" % ("records", "load ms", "awk ms (best)"))
for n in sizes:
    path = "%s/manifest_bench_%d.lst" % (folder, n)
    load, awk = median[("manifest_load", n)], awk_ms(path)
    ok = load < awk
    failures += not ok
    print("%10d %14.2f %14.2f  %s" % (n, load, awk, "ok" if ok else "FAIL (awk faster)"))

sys.exit(1 if failures else 0)
PY

#!/usr/bin/env bash
# Manifest find: how the time to find every name grows from 100k to 1M records, beside
# std::unordered_map on the same names in the same run (bench_manifest, medians of
# REPETITIONS runs). Goal: the manifest's growth within 1.1x of the standard map's.
# Usage: bash bench/manifest_find_growth.sh   (after a build; BUILD_DIR defaults to build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
bench="$build/bench/bench_manifest"
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
MANIFEST_BENCH_DIR="$dir" "$bench" --benchmark_filter='(manifest|unordered_map)_find/(100000|1000000)$' \
  --benchmark_repetitions="${REPETITIONS:-9}" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$dir/result.json" --benchmark_out_format=json >/dev/null 2>"$dir/stderr" \
  || { cat "$dir/stderr" >&2; exit 1; }

/usr/bin/python3 - "$dir/result.json" <<'PY'
import json, sys
median = {}
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    if run.get("aggregate_name") == "median":
        op, size = run["run_name"].split("/")
        median[(op, int(size))] = run["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
growth = {}
for op in ("manifest_find", "unordered_map_find"):
    growth[op] = median[(op, 1000000)] / median[(op, 100000)]
    print("%-20s 100k %9.2f ms   1M %9.2f ms   growth %5.2fx" % (op, median[(op, 100000)], median[(op, 1000000)], growth[op]))
ratio = growth["manifest_find"] / growth["unordered_map_find"]
print("manifest growth / unordered_map growth = %.2fx  (goal <= 1.1x)  %s" % (ratio, "ok" if ratio <= 1.1 else "ABOVE GOAL"))
sys.exit(0 if ratio <= 1.1 else 1)
PY

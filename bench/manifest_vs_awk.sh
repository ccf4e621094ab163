#!/usr/bin/env bash
# Manifest load of 1,000,000 records as a whole process, start to exit (the free at exit
# included), beside awk counting the lines of the same file and python3 loading it into a
# dict, interleaved in one run. Goals: at most 4x awk and at most 0.5x python3.
# Usage: bash bench/manifest_vs_awk.sh   (after a build; BUILD_DIR defaults to build/)
# RECORDS (1000000) and ROUNDS (11) change the size and the number of runs; COMPARE_BUILD
# names another build folder whose load is timed in the same rounds (for before and after).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
tool="$build/bench/bench_manifest_process"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 2; }
records=${RECORDS:-1000000}
rounds=${ROUNDS:-11}
python=/usr/bin/python3

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file="$dir/manifest.lst"
"$tool" write "$records" "$file"
cat "$file" >/dev/null
[ "$("$tool" load "$file")" = "$records" ] || { echo "load gave the wrong count" >&2; exit 1; }

cat >"$dir/dict_load.py" <<'PY'
import sys
d = {}
with open(sys.argv[1], "rb") as f:
    for line in f:
        p = line.split(None, 2)
        if len(p) == 3 and not p[0].startswith(b"#"):
            d[p[2].rstrip(b"\r\n")] = (p[0], int(p[1]))
print(len(d))
PY

runs=("load=$tool load $file" "awk=awk '{n++}' $file" "python3-dict=$python $dir/dict_load.py $file")
if [ -n "${COMPARE_BUILD:-}" ]; then
  runs+=("load-compared=$COMPARE_BUILD/bench/bench_manifest_process load $file")
fi
echo "manifest of $records records, $(stat -c %s "$file") bytes, $rounds rounds"
SIDE_BY_SIDE_OUT="$dir/medians" $python "$top/bench/side_by_side.py" "$rounds" "${runs[@]}"

$python - "$dir/medians" <<'PY'
import sys
m = dict((l.split()[0], float(l.split()[1])) for l in open(sys.argv[1]))
failures = 0
for peer, goal in (("awk", 4.0), ("python3-dict", 0.5)):
    ratio = m["load"] / m[peer]
    failures += ratio > goal
    print("load / %-12s = %5.2fx  (goal <= %.1fx)  %s" % (peer, ratio, goal, "ok" if ratio <= goal else "ABOVE GOAL"))
    if "load-compared" in m:
        print("compared / %-8s = %5.2fx" % (peer, m["load-compared"] / m[peer]))
sys.exit(1 if failures else 0)
PY

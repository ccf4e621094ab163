#!/usr/bin/env python3
"""Times commands side by side, interleaved round by round, each as a fresh process.

usage: side_by_side.py ROUNDS LABEL=COMMAND [LABEL=COMMAND ...]
Every COMMAND runs through bash with its output thrown away; each must exit 0. Prints one
line per label (median, best and worst wall time in ms) and writes the medians as
"LABEL MS" lines to the file named by $SIDE_BY_SIDE_OUT when that is set.
"""
import os
import statistics
import subprocess
import sys
import time


def main():
    rounds = int(sys.argv[1])
    runs = [arg.split("=", 1) for arg in sys.argv[2:]]
    times = {label: [] for label, _ in runs}
    for _ in range(rounds):
        for label, command in runs:
            start = time.perf_counter()
            done = subprocess.run(["bash", "-c", command], stdout=subprocess.DEVNULL)
            took = (time.perf_counter() - start) * 1e3
            if done.returncode != 0:
                sys.exit("%s failed with status %d: %s" % (label, done.returncode, command))
            times[label].append(took)
    medians = {}
    print("%-24s %10s %10s %10s" % ("", "median ms", "best", "worst"))
    for label, _ in runs:
        t = times[label]
        medians[label] = statistics.median(t)
        print("%-24s %10.1f %10.1f %10.1f" % (label, medians[label], min(t), max(t)))
    out = os.environ.get("SIDE_BY_SIDE_OUT")
    if out:
        with open(out, "w") as f:
            for label, ms in medians.items():
                f.write("%s %f\n" % (label, ms))


if __name__ == "__main__":
    main()

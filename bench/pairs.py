#!/usr/bin/env python3
"""Times two shell commands pair by pair, alternating which of the two runs
first, and prints the min and median ratio of the first to the second. Each
side has a set-up command run just before it, outside the timing (":" for
none): a fresh copy to delete, an empty folder to extract into. A command that
prints a line "elapsed_ms N" is timed by that figure: Tarvelo's bench programs
load the Qt libraries, which a small tool like rm does not, so they time their
own work and leave the loading of the program out.

  pairs.py LABEL PAIRS TARGET SETUP_A CMD_A SETUP_B CMD_B
"""
import statistics
import subprocess
import sys
import time


def timed(cmd):
    start = time.perf_counter()
    out = subprocess.run(cmd, shell=True, check=True, stdout=subprocess.PIPE, text=True).stdout
    wall = time.perf_counter() - start
    for line in out.splitlines():
        if line.startswith("elapsed_ms "):
            return float(line.split()[1]) / 1000
    return wall


def main():
    label, pairs, target = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    sides = {"a": (sys.argv[4], sys.argv[5]), "b": (sys.argv[6], sys.argv[7])}
    ratios, times = [], {"a": [], "b": []}
    for i in range(pairs):
        got = {}
        for side in ("a", "b") if i % 2 == 0 else ("b", "a"):
            setup, cmd = sides[side]
            subprocess.run(setup, shell=True, check=True)
            got[side] = timed(cmd)
        for side in got:
            times[side].append(got[side])
        ratios.append(got["a"] / got["b"])
    print(f"{label}: tarvelo median {statistics.median(times['a']) * 1000:.1f} ms, "
          f"reference median {statistics.median(times['b']) * 1000:.1f} ms; "
          f"ratio min {min(ratios):.2f}, median {statistics.median(ratios):.2f} "
          f"over {pairs} pairs (target <= {target})")


if __name__ == "__main__":
    main()

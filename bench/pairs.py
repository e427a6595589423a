#!/usr/bin/env python3
"""Times two commands pair by pair, the order swapped at each pair, and prints
the median times and the minimum and median of the pairs' ratios (ours/theirs).
Both commands run without a shell, their output to /dev/null, so neither side
does output work the other does not.
Usage: pairs.py LABEL TARGET PAIRS -- OURS... -- THEIRS..."""
import statistics
import subprocess
import sys
import time


def run(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    label, target, pairs = sys.argv[1], float(sys.argv[2]), max(5, int(sys.argv[3]))
    rest = sys.argv[4:]
    assert rest[0] == "--" and rest.count("--") == 2, __doc__
    cut = rest.index("--", 1)
    ours, theirs = rest[1:cut], rest[cut + 1:]
    a, b, ratios = [], [], []
    for pair in range(pairs):
        if pair % 2 == 0:
            t, r = run(ours), run(theirs)
        else:
            r = run(theirs)
            t = run(ours)
        a.append(t)
        b.append(r)
        ratios.append(t / r)
    print(f"{label}: tarvelo {statistics.median(a):.3f} s, reference {statistics.median(b):.3f} s, "
          f"ratio min {min(ratios):.2f} median {statistics.median(ratios):.2f} over {pairs} pairs "
          f"(target <= {target})")


if __name__ == "__main__":
    main()

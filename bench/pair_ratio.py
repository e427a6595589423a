#!/usr/bin/env python3
"""Times two commands pair by pair and prints the ratio of the first to the second.

    pair_ratio.py LABEL PAIRS NAME_A 'COMMAND A' NAME_B 'COMMAND B'

Each pair runs both commands once, one right after the other, their output sent
to /dev/null alike; the order inside a pair alternates (A B, then B A, ...) so
that neither side always runs on a cache or a CPU clock warmed by the other. One
pair is run first and not counted. Prints each side's median and the minimum
and median of the per-pair ratios A/B.
"""
import statistics
import subprocess
import sys
import time


def run(command):
    started = time.perf_counter()
    done = subprocess.run(command, shell=True, stdout=subprocess.DEVNULL)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {command}")
    return elapsed


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    label, pairs, name_a, command_a, name_b, command_b = sys.argv[1:]
    pairs = max(5, int(pairs))
    run(command_a)
    run(command_b)
    times_a, times_b, ratios = [], [], []
    for i in range(pairs):
        if i % 2 == 0:
            a = run(command_a)
            b = run(command_b)
        else:
            b = run(command_b)
            a = run(command_a)
        times_a.append(a)
        times_b.append(b)
        ratios.append(a / b)
    print(f"{label}: {name_a} {statistics.median(times_a) * 1000:.1f} ms, "
          f"{name_b} {statistics.median(times_b) * 1000:.1f} ms (medians of {pairs} pairs); "
          f"ratio min {min(ratios):.2f}, median {statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()

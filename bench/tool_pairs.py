#!/usr/bin/env python3
"""Times two or more commands round by round and prints the min and median ratio
of ours to each reference. The order turns at every round (ours first, then
last, ...), so that no side always runs on a cache or a CPU clock warmed by the
other. Output is discarded; each command must exit 0 (1 for grep without a
match is accepted)."""
import statistics, subprocess, sys, time

def run(cmd):
    start = time.perf_counter()
    r = subprocess.run(cmd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if r.returncode not in (0, 1):
        sys.exit(f"failed ({r.returncode}): {cmd}")
    return took

def main():
    label, target, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    ours = sys.argv[4]
    refs = [tuple(a.split("=", 1)) for a in sys.argv[5:]]  # name=command
    run(ours)
    for _, cmd in refs:
        run(cmd)  # warm the cache
    times = {"tarvelo": []} | {n: [] for n, _ in refs}
    for i in range(max(5, pairs)):
        order = [("tarvelo", ours)] + refs
        if i % 2:
            order.reverse()
        for n, cmd in order:
            times[n].append(run(cmd))
    t = times["tarvelo"]
    for n, _ in refs:
        ratios = [a / b for a, b in zip(t, times[n])]
        tgt = f" (target <= {target})" if target != "-" and n == refs[0][0] else " (reported)"
        print(f"{label}: tarvelo median {statistics.median(t)*1000:.0f} ms, {n} median "
              f"{statistics.median(times[n])*1000:.0f} ms, ratio min {min(ratios):.2f} "
              f"median {statistics.median(ratios):.2f}{tgt}")

main()

#!/usr/bin/env python3
"""Times Tarvelo's command beside one or more reference commands, round by round,
and prints for each reference the median times and the min and median of the
per-round ratios ours / reference.

  pairtime.py [options] LABEL OURS=COMMAND REF=COMMAND [REF=COMMAND ...]

The first NAME=COMMAND is ours; the first reference carries the target, any
further one is reported, or carries its own target (--also-target NAME=RATIO). The order of the commands turns at every round (ours
first, then last, ...), so that no side always runs on a cache or a CPU clock
warmed by the other. Each command's output goes to /dev/null, its error output
is left on the terminal. A side's set-up command (--setup NAME=COMMAND) runs just before it,
outside the timing: a fresh copy to delete, an empty folder to extract into.
A self-timed side (--self-timed NAME) prints a line "elapsed_ms N" and is timed
by that figure: Tarvelo's bench programs load the Qt libraries, which a small
tool like rm does not, so they time their own work and leave the loading out.
"""
import argparse
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass

MIN_ROUNDS = 5


@dataclass
class Side:
    name: str
    command: str
    setup: str | None = None
    self_timed: bool = False


class Failed(Exception):
    pass


def _shell(command, ok_exit, capture):
    done = subprocess.run(command, shell=True, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                          text=capture)
    if done.returncode not in ok_exit:
        raise Failed(f"failed ({done.returncode}): {command}")
    return done.stdout


def time_once(side, ok_exit=(0,)):
    """Seconds one run of a side takes, its set-up left out."""
    if side.setup:
        _shell(side.setup, (0,), False)
    start = time.perf_counter()
    out = _shell(side.command, ok_exit, side.self_timed)
    wall = time.perf_counter() - start
    if side.self_timed:
        for line in out.splitlines():
            if line.startswith("elapsed_ms "):
                return float(line.split()[1]) / 1000
        raise Failed(f'no "elapsed_ms" line from: {side.command}')
    return wall


def time_rounds(sides, rounds, warm_up=True, ok_exit=(0,)):
    """Runs every side once per round, the order turned at each round, after one
    round that is not counted (unless warm_up is off). Returns each side's times
    in seconds, by name, round by round."""
    if warm_up:
        for side in sides:
            time_once(side, ok_exit)
    times = {side.name: [] for side in sides}
    for i in range(max(MIN_ROUNDS, rounds)):
        order = sides if i % 2 == 0 else list(reversed(sides))
        for side in order:
            times[side.name].append(time_once(side, ok_exit))
    return times


def summary(label, times, target=None, also=None):
    """One line per reference: medians, and the min and median ratio of ours to it."""
    names = list(times)
    ours = times[names[0]]
    also = also or {}
    lines = []
    for n, name in enumerate(names[1:]):
        ratios = [a / b for a, b in zip(ours, times[name])]
        if name in also:
            goal = f" (target <= {also[name]})"
        elif target is None:
            goal = ""
        elif n == 0:
            goal = f" (target <= {target})"
        else:
            goal = " (reported)"
        lines.append(f"{label}: {names[0]} median {statistics.median(ours) * 1000:.1f} ms, "
                     f"{name} median {statistics.median(times[name]) * 1000:.1f} ms; "
                     f"ratio min {min(ratios):.2f}, median {statistics.median(ratios):.2f} "
                     f"over {len(ratios)} pairs{goal}")
    return lines


def _named(text):
    name, sep, command = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"NAME=COMMAND expected, got {text!r}")
    return name, command


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("label")
    parser.add_argument("sides", nargs="+", type=_named, metavar="NAME=COMMAND")
    parser.add_argument("--pairs", type=int, default=MIN_ROUNDS,
                        help=f"rounds to count (at least {MIN_ROUNDS})")
    parser.add_argument("--target", help="the highest ratio ours / first reference that is met")
    parser.add_argument("--also-target", action="append", default=[], type=_named, metavar="NAME=RATIO",
                        help="a further reference's own target")
    parser.add_argument("--setup", action="append", default=[], type=_named, metavar="NAME=COMMAND",
                        help="run before each run of that side, not timed")
    parser.add_argument("--self-timed", action="append", default=[], metavar="NAME",
                        help='that side prints "elapsed_ms N", which is its time')
    parser.add_argument("--ok-exit", default="0",
                        help="exit codes that count as success, comma-separated (grep and diff exit 1)")
    parser.add_argument("--no-warm-up", dest="warm_up", action="store_false",
                        help="count every round (where each run starts from a fresh set-up anyway)")
    args = parser.parse_args(argv)
    if len(args.sides) < 2:
        parser.error("ours and at least one reference are needed")
    names = [name for name, _ in args.sides]
    if len(set(names)) != len(names):
        parser.error("the sides' names must differ")
    setups = dict(args.setup)
    also = dict(args.also_target)
    for name in list(setups) + args.self_timed + list(also):
        if name not in names:
            parser.error(f"no side named {name!r}")
    sides = [Side(name, command, setups.get(name), name in args.self_timed) for name, command in args.sides]
    ok_exit = tuple(int(code) for code in args.ok_exit.split(","))
    try:
        times = time_rounds(sides, args.pairs, args.warm_up, ok_exit)
    except Failed as error:
        sys.exit(str(error))
    for line in summary(args.label, times, args.target, also):
        print(line, flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Cold start to a painted window, under one Xvfb display: Tarvelo with two
sides on a folder of 10,000 files, beside Double Commander (both panels on the
folder) and PCManFM-Qt opening the same folder. The three start in turn, the
order rotating pair by pair; each start is timed from the launch until its
window is mapped and the screen has stopped changing (three equal captures
of the screen in a row; a capture takes about 70 ms), then the program is ended. Each start gets fresh, empty
configuration folders, so nothing is remembered between starts.

  coldstart.py TARVELO [PAIRS]     (run inside xvfb-run; see run-coldstart.sh)
"""
import hashlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def screen_hash():
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout
    return hashlib.md5(out).hexdigest()


def visible(window_class):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", window_class],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return bool(r.stdout.strip())


def start_once(argv, window_class, scratch):
    env = dict(os.environ)
    home = tempfile.mkdtemp(dir=scratch)
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    before = screen_hash()
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        while not visible(window_class):
            if time.perf_counter() - t0 > 15:
                raise RuntimeError("no window: " + " ".join(argv))
            time.sleep(0.01)
        last, same, painted = None, 0, None
        while same < 3:
            h = screen_hash()
            now = time.perf_counter()
            if h == last and h != before:
                same += 1
            else:
                same, last, painted = 1, h, now
            time.sleep(0.03)
        return painted - t0
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)
        time.sleep(0.3)


def main():
    tarvelo = sys.argv[1]
    pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    scratch = tempfile.mkdtemp(prefix="coldstart-")
    folder = os.path.join(scratch, "files")
    os.mkdir(folder)
    for i in range(10000):
        open(os.path.join(folder, "file%05d.txt" % i), "w").close()
    tools = {
        "tarvelo": ([tarvelo, folder, folder], "tarvelo"),
        "doublecmd-qt": (["doublecmd", "--no-splash", "-L", folder, "-R", folder], "doublecmd"),
        # PCManFM-Qt needs a session bus of its own to show a window.
        "pcmanfm-qt": (["dbus-run-session", "--", "pcmanfm-qt", folder], "pcmanfm-qt"),
    }
    order = list(tools)
    times = {name: [] for name in tools}
    missing = set()
    ratios = []
    for i in range(pairs):
        got = {}
        for name in order[i % 3:] + order[:i % 3]:
            if name in missing:
                continue
            argv, window_class = tools[name]
            try:
                got[name] = start_once(argv, window_class, scratch)
            except RuntimeError as e:
                if name == "tarvelo":
                    raise
                # A reference tool that shows no window here is left out of the run, and said so.
                print("%s left out: %s" % (name, e), flush=True)
                missing.add(name)
                continue
            times[name].append(got[name])
        others = [got[n] for n in got if n != "tarvelo"]
        if others:
            ratios.append(got["tarvelo"] / min(others))
        print("round %d: " % (i + 1) + ", ".join("%s %.0f ms" % (n, got[n] * 1000) for n in got), flush=True)
    shutil.rmtree(scratch, ignore_errors=True)
    for name in order:
        if not times[name]:
            continue
        print("%-13s min %.0f ms  median %.0f ms" % (name, min(times[name]) * 1000, statistics.median(times[name]) * 1000))
    if ratios:
        print("cold start, tarvelo / faster reference: min %.2f  median %.2f  (target at most 0.80)"
              % (min(ratios), statistics.median(ratios)))


if __name__ == "__main__":
    main()

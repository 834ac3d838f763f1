#!/usr/bin/python3
"""Levels per second of pycnova.profile from Python on one thread, in alternating rounds of one or
more builds of the package: the casts of python_bench.py as a (casts, 98) array, with each cast's
depths and with one depth grid broadcast to every cast. Each round runs every build once in a
process of its own, in turn; the figures are the median and range over the rounds, and for a second
build its rate over the first's in each round.

  bench/python_profile.py build/python                       # one build
  bench/python_profile.py /tmp/before/python build/python    # before and after, side by side
  bench/python_profile.py --smoke build/python               # what CI runs: once, a few casts
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Run in each build's process: the best of a few calls of each kind, as levels per second.
MEASURE = """
import json, sys, time
sys.path.insert(0, {here!r})
import numpy as np
import pycnova
from python_bench import make_casts
z, s, t = make_casts({casts})
grid = np.ascontiguousarray(z[0])
def rate(run):
    best = min(timed(run) for _ in range({calls}))
    return z.size / best
def timed(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start
print(json.dumps({{"own depths": rate(lambda: pycnova.profile(z, s, t)),
                  "one depth grid": rate(lambda: pycnova.profile(grid, s, t))}}))
"""


def one_round(build, casts, calls, core):
    env = dict(os.environ, PYTHONPATH=str(build))
    done = subprocess.run([sys.executable, "-c", MEASURE.format(here=str(HERE), casts=casts, calls=calls)],
                          env=env, capture_output=True, text=True,
                          preexec_fn=(lambda: os.sched_setaffinity(0, {core})) if core is not None else None)
    if done.returncode != 0:
        sys.exit(f"the build in {build} failed: {done.stderr[-800:]}")
    return json.loads(done.stdout)


def describe(values):
    return f"{statistics.median(values):.4g} ({min(values):.4g} to {max(values):.4g})"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("builds", nargs="+", help="directories holding the package pycnova")
    parser.add_argument("--casts", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--calls", type=int, default=3, help="calls of each kind in a round (the best counts)")
    parser.add_argument("--core", type=int, help="the core to pin every run to (default: the first allowed)")
    parser.add_argument("--smoke", action="store_true", help="one round of 500 casts, one call")
    args = parser.parse_args(argv)
    if args.smoke:
        args.casts, args.rounds, args.calls = 500, 1, 1
    core = args.core if args.core is not None else min(os.sched_getaffinity(0))
    rates = {build: {} for build in args.builds}
    for _ in range(args.rounds):
        for build in args.builds:
            for kind, rate in one_round(build, args.casts, args.calls, core).items():
                rates[build].setdefault(kind, []).append(rate)
    print(f"{args.casts} casts of 98 levels, {args.rounds} rounds on core {core}; levels/s, median (range)")
    first = args.builds[0]
    for build in args.builds:
        for kind, values in rates[build].items():
            line = f"{build}  {kind}: {describe(values)}"
            if build != first:
                ratios = [a / b for a, b in zip(values, rates[first][kind])]
                line += f"; over the first build {describe(ratios)}"
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

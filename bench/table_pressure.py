#!/usr/bin/python3
"""A table by pressure against the same table by depth: what finding each level's depth from its
pressure (the library's depth_from_pressure, an iteration over the equation of state) adds to a
CSV-to-CSV run of pycnova-batch.

Makes the table of table_run.py (N casts of 98 levels), and the same bytes with the header's depth
named pressure, so that every number is the same and each level's first one is read as dbar. Then
rounds of the two runs alternating, -j1 pinned to one core, each result made anew: the ratio of the
wall times (pressure over depth) in each round, its median and range, and the same of their CPU
times (which other work sharing the core does not lengthen).

  table_pressure.py --batch BUILD/pycnova-batch [--casts 20000] [--rounds 11]
  table_pressure.py ... --smoke      a few hundred casts, one round; no figure judged
  table_pressure.py ... --check      exit status 1 when the median CPU ratio is above 1.3
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from table_run import fresh, make_table, run  # noqa: E402  the table and the timed run of that benchmark

TARGET = 1.3


def pressure_table(table):
    """The table's bytes with its depth column named pressure, beside it."""
    by_pressure = table.with_name(table.stem + "-pressure.csv")
    if not by_pressure.exists():
        with open(table, "rb") as depth, open(by_pressure, "wb") as pressure:
            header = depth.readline()
            assert header == b"cast,depth,salinity,temperature\n", header
            pressure.write(b"cast,pressure,salinity,temperature\n")
            shutil.copyfileobj(depth, pressure)
    return by_pressure


def summary(name, values, unit=""):
    return (f"  {name:<14} median {statistics.median(values):.3f}{unit} "
            f"({min(values):.3f} to {max(values):.3f})")


def measure(args, work):
    """The rounds in `work`, their figures printed; the exit status."""
    batch = str(Path(args.batch).resolve())
    core = {args.core if args.core is not None else sorted(os.sched_getaffinity(0))[-1]}
    print(f"making {args.casts} casts in {work}", file=sys.stderr)
    tables = {"depth": make_table(work, args.casts)}
    tables["pressure"] = pressure_table(tables["depth"])
    times = {name: [] for name in tables}
    cpu = {name: [] for name in tables}
    for k in range(args.rounds):
        # Each round runs both; which goes first alternates, so neither always meets a warm cache.
        for name in sorted(tables, reverse=k % 2 == 1):
            out = work / f"out-{name}"
            fresh(out)
            seconds, _, used = run([batch, str(tables[name]), "--levels", "all", "-j", "1", "-o", str(out)],
                                   core, work)
            times[name].append(seconds)
            cpu[name].append(used)
    ratios = [p / d for p, d in zip(times["pressure"], times["depth"])]
    cpu_ratios = [p / max(d, 0.01) for p, d in zip(cpu["pressure"], cpu["depth"])]
    print(f"\n{args.casts} casts of 98 levels, one core ({min(core)}), {args.rounds} alternating rounds:")
    for name in tables:
        print(summary(f"by {name}", times[name], " s"))
    print(summary("ratio", ratios))
    print(summary("CPU ratio", cpu_ratios))
    median = statistics.median(cpu_ratios)
    if args.check and median > TARGET:
        print(f"missed: the median CPU ratio of pressure to depth is {median:.3f}, above {TARGET}", file=sys.stderr)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--casts", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--core", type=int, help="the core of the rounds (the last allowed one by default)")
    parser.add_argument("--work", help="directory for the tables (a temporary one by default)")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.smoke:
        args.casts, args.rounds = 300, 1
    if args.work:
        Path(args.work).mkdir(parents=True, exist_ok=True)
        return measure(args, Path(args.work))
    with tempfile.TemporaryDirectory(prefix="pycnova-pressure-") as scratch:
        return measure(args, Path(scratch))


if __name__ == "__main__":
    sys.exit(main())

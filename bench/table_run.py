#!/usr/bin/python3
"""A table's run against its floor: pycnova-batch CSV to CSV beside a program that does only what
such a run cannot do without (bench/table_floor.cpp: read the table, parse its three numbers a row,
print five doubles a row as shortest decimals, in large writes).

Makes a CSV of N casts of 98 levels (the table of many_casts.py), then measures in one call:

  - rounds of the floor and of pycnova-batch -j1 alternating, each pinned to the same one core, every
    result made anew: the ratio of the two wall times in each round, its median and its range, and
    the same of their CPU times (which other work sharing the core does not lengthen);
  - in the same rounds, pycnova-batch -j N (--jobs, 4 by default) pinned to N cores that include
    that one: the ratio of its wall time to the floor's split N ways, its median and its range;
  - pycnova-batch at -j 1, 2, 4, ... and every core, each on as many cores as jobs (its reading and
    committing threads share them): casts/s and the efficiency against -j1;
  - the peak memory (max RSS) of pycnova-batch -j1 and -j all at each of --memory casts.

  table_run.py --batch BUILD/pycnova-batch --floor BUILD/bench/pycnova_table_floor [--casts 20000]
  table_run.py ... --smoke      a few hundred casts, every measurement once; no figure judged
  table_run.py ... --check      exit status 1 when the median ratio is above 1.2
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from many_casts import cast_levels, example_levels  # noqa: E402  (the casts of the other benchmark)


def make_table(work, n):
    """work/castsN.csv: the table of many_casts.py, without its directories."""
    table = work / f"casts{n}.csv"
    if not table.exists():
        work.mkdir(parents=True, exist_ok=True)
        base = example_levels()
        with open(table, "w") as csv:
            csv.write("cast,depth,salinity,temperature\n")
            for k in range(n):
                csv.write("".join(f"{k:06},{z:.2f},{s:.4f},{t:.4f}\n" for z, s, t in cast_levels(k, base)))
    return table


def run(argv, cores, cwd):
    """Wall seconds, max RSS (KiB) and CPU seconds (user and system) of one run on `cores`; the run
    must succeed. On a shared machine other work takes turns on the same core, which the wall time
    counts and the CPU time does not."""
    with tempfile.NamedTemporaryFile("r") as peak:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              preexec_fn=lambda: os.sched_setaffinity(0, cores))
        seconds = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            sys.exit(f"{argv[0]} ended with status {done.returncode}: {done.stderr.decode(errors='replace')[-500:]}")
        cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
        return seconds, int(peak.read().split()[-1]), cpu


def fresh(path):
    """The result of the run before removed and the removal written out: each run makes its own."""
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()
    os.sync()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--casts", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--core", type=int, help="the core of the one-core rounds (the last allowed one by default)")
    parser.add_argument("--jobs", type=int, default=4, help="the -j of the rounds on several cores (0: none)")
    parser.add_argument("--memory", default="10000,100000", help="cast counts for the peak memory")
    parser.add_argument("--work", help="directory for the casts (a temporary one by default)")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.smoke:
        args.casts, args.rounds, args.memory = 300, 1, "100,300"
    batch, floor = str(Path(args.batch).resolve()), str(Path(args.floor).resolve())
    allowed = sorted(os.sched_getaffinity(0))
    core = {args.core if args.core is not None else allowed[-1]}
    jobs = min(args.jobs, len(allowed))
    # The cores of the -j N rounds: the one core and the allowed ones nearest below it (above it
    # where there are too few).
    one = min(core)
    nearest = [c for c in reversed(allowed) if c < one] + [c for c in allowed if c > one]
    many = core | set(nearest[:max(jobs - 1, 0)])
    work = Path(args.work or tempfile.mkdtemp(prefix="pycnova-table-"))
    work.mkdir(parents=True, exist_ok=True)
    try:
        print(f"making {args.casts} casts in {work}", file=sys.stderr)
        table = make_table(work, args.casts)
        out, floor_out = work / "out", work / "floor.csv"

        ratios, cpu_ratios, floor_times, batch_times, floor_cpu, batch_cpu = [], [], [], [], [], []
        many_times, many_ratios = [], []
        for _ in range(args.rounds):
            fresh(floor_out)
            f, _, fc = run([floor, str(table), str(floor_out)], core, work)
            fresh(out)
            b, _, bc = run([batch, str(table), "-j", "1", "-o", str(out)], core, work)
            if jobs > 1:
                fresh(out)
                m, _, _ = run([batch, str(table), "-j", str(jobs), "-o", str(out)], many, work)
                many_times.append(m)
                many_ratios.append(m / (f / jobs))
            floor_times.append(f)
            batch_times.append(b)
            floor_cpu.append(fc)
            batch_cpu.append(bc)
            ratios.append(b / f)
            cpu_ratios.append(bc / max(fc, 0.01))
        result = out / (table.stem + ".out.csv")
        print(f"\n{args.casts} casts of 98 levels: {table.stat().st_size / 1e6:.1f} MB in, "
              f"{result.stat().st_size / 1e6:.1f} MB out (the floor's {floor_out.stat().st_size / 1e6:.1f} MB)\n")
        print(f"one core ({min(core)}), {args.rounds} alternating rounds:")
        print(f"  floor          median {statistics.median(floor_times):.3f} s "
              f"({min(floor_times):.3f} to {max(floor_times):.3f})")
        print(f"  pycnova-batch  median {statistics.median(batch_times):.3f} s "
              f"({min(batch_times):.3f} to {max(batch_times):.3f})")
        median = statistics.median(ratios)
        print(f"  ratio          median {median:.3f} (rounds {min(ratios):.3f} to {max(ratios):.3f})")
        print(f"  CPU time (user and system): floor median {statistics.median(floor_cpu):.3f} s, "
              f"pycnova-batch {statistics.median(batch_cpu):.3f} s, ratio median "
              f"{statistics.median(cpu_ratios):.3f} (rounds {min(cpu_ratios):.3f} to {max(cpu_ratios):.3f})")
        if many_times:
            print(f"  -j{jobs} on cores {','.join(map(str, sorted(many)))}: median {statistics.median(many_times):.3f} s "
                  f"({min(many_times):.3f} to {max(many_times):.3f}); to the floor split {jobs} ways, median "
                  f"{statistics.median(many_ratios):.3f} (rounds {min(many_ratios):.3f} to {max(many_ratios):.3f})")
        print(f"  load average at the end: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")

        print("\n| -j | cores | casts/s | efficiency |")
        print("| ---: | ---: | ---: | ---: |")
        counts = sorted({j for j in (1, 2, 4, 8) if j <= len(allowed)} | {len(allowed)})
        base = None
        for j in counts:
            fresh(out)
            seconds, _, _ = run([batch, str(table), "-j", str(j), "-o", str(out)], set(allowed[:j]), work)
            rate = args.casts / seconds
            base = base or rate
            print(f"| {j} | {j} | {rate:,.0f} | {rate / (j * base):.2f} |")

        print(f"\n| casts | -j1 peak | -j{len(allowed)} peak |")
        print("| ---: | ---: | ---: |")
        for count in (int(c) for c in args.memory.split(",")):
            sub_table = make_table(work, count)
            peaks = []
            for j in (1, len(allowed)):
                fresh(work / "mout")
                peaks.append(run([batch, str(sub_table), "-j", str(j), "-o", str(work / "mout")], set(allowed), work)[1])
            print(f"| {count:,} | {peaks[0]:,} KiB | {peaks[1]:,} KiB |")

        if args.check and median > 1.2:
            print(f"missed: the median ratio to the floor on one core is {median:.3f}, above 1.2", file=sys.stderr)
            return 1
        return 0
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Many casts: pycnova-batch against the program run once per cast and against TEOS-10 (python3-gsw).

Makes N casts of 98 levels (the example profile and perturbed copies) in the program's layout (one
directory per cast) and as one long CSV, then measures in one call, side by side:

  - pycnova-batch with -j1 and with -j J (every core by default), on the directories and CSV to CSV;
    -j1 also pinned to one core;
  - the program run once per cast in each directory under xargs -P 1 and -P J (on the first
    --loop-casts casts: a loop of processes over 100 000 casts takes minutes, and its rate does
    not depend on how many there are);
  - TEOS-10 through python3-gsw on the same values: the in-situ density and the specific-volume
    anomaly against the same reference ocean (0 deg C, 35) with the same trapezoid integration over
    pressure, like for like, and geo_strf_dyn_height; each per cast in a loop and over the whole
    block of casts at once, from arrays already in memory (no file read or written);
  - the peak memory (max RSS) of pycnova-batch at each of --memory casts, CSV to CSV and on the
    directories.

  many_casts.py --batch BUILD/pycnova-batch --pycnova BUILD/pycnova [--casts 100000] [--jobs J]
  many_casts.py ... --smoke      a few hundred casts, every measurement once; no figure judged
  many_casts.py ... --check      exit status 1 when a target of bench/README.md is missed
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
EXAMPLE = ROOT / "examples" / "input_example_pycnova.dat"
INPUT_NAME = "input_example_pycnova.dat"


def example_levels():
    return [tuple(float(v) for v in line.split()[:3])
            for line in EXAMPLE.read_text().splitlines()[1:] if line.strip()][:98]


def cast_levels(k, base):
    """Cast k: the example for k = 0, else salinity and temperature moved by a few thousandths."""
    if k == 0:
        return base
    return [(z, round(s + 0.001 * ((k * 7 + i) % 13 - 6), 4), round(t + 0.002 * ((k * 3 + i) % 11 - 5), 4))
            for i, (z, s, t) in enumerate(base)]


def make_casts(work, n):
    """The directories work/casts/NNNNNN/input_example_pycnova.dat and the table work/casts.csv."""
    base = example_levels()
    header = EXAMPLE.read_text().splitlines()[0]
    work.mkdir(parents=True, exist_ok=True)
    casts = work / f"casts{n}"
    table = work / f"casts{n}.csv"
    if table.exists() and (casts / f"{n - 1:06}" / INPUT_NAME).exists():
        return casts, table  # made by an earlier call with the same --work
    with open(table, "w") as csv:
        csv.write("cast,depth,salinity,temperature\n")
        for k in range(n):
            levels = cast_levels(k, base)
            d = casts / f"{k:06}"
            d.mkdir(parents=True)
            rows = "\n".join(f"{z:10.2f} {s:9.4f} {t:14.4f}" for z, s, t in levels)
            (d / INPUT_NAME).write_text(f"{header}\n{rows}\n")
            csv.write("".join(f"{k:06},{z:.2f},{s:.4f},{t:.4f}\n" for z, s, t in levels))
    return casts, table


def timed(argv, cwd=None, one_core=False, stdin=None):
    """Wall seconds and max RSS (KiB, GNU time: the program's own, not the forking Python's) of one
    run; the run must succeed."""
    def pin():
        if one_core:
            os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, cwd=cwd, input=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=pin)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"{argv[0]} ended with status {done.returncode}: {done.stderr.decode(errors='replace')[-500:]}")
        return seconds, int(peak.read().split()[-1])


# Results of an earlier run are removed before each run: every run makes its results anew, as the
# loop of processes does (a rename over an existing result makes ext4 write the new file's blocks
# out first, which measures the disk rather than the program). The removal is written out before
# the run starts, so that no run pays for the one before it.
def clean_results(casts):
    for result in casts.rglob("output_pycnova.dat"):
        result.unlink()
    os.sync()


def clean_output(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.sync()


def process_loop(pycnova, casts, count, jobs):
    """The program run once per cast directory under xargs -P, as a shell loop would: echo | pycnova."""
    dirs = "\n".join(str(casts / f"{k:06}") for k in range(count)) + "\n"
    script = f'cd "$1" && echo | exec {pycnova} >/dev/null'
    seconds, _ = timed(["xargs", "-P", str(jobs), "-I{}", "sh", "-c", script, "sh", "{}"], stdin=dirs.encode())
    return seconds


def teos10(table, n):
    """Casts per second of python3-gsw on the same values: like for like, and geo_strf_dyn_height."""
    import gsw
    import numpy as np

    data = np.loadtxt(table, delimiter=",", skiprows=1, usecols=(1, 2, 3))
    z, sp, t = (data[:, i].reshape(n, 98) for i in range(3))
    lat, lon = 0.0, 0.0

    def like_for_like(z, sp, t, axis=-1):
        p = gsw.p_from_z(-z, lat)  # dbar
        sa = gsw.SA_from_SP(sp, p, lon, lat)
        rho = gsw.rho_t_exact(sa, t, p)
        sa_ref = gsw.SA_from_SP(35.0, p, lon, lat)
        rho_ref = gsw.rho_t_exact(sa_ref, 0.0, p)
        delta = 1.0 / rho - 1.0 / rho_ref
        pa = p * 1e4
        step = 0.5 * (delta[..., 1:] + delta[..., :-1]) * np.diff(pa, axis=axis)
        d = np.zeros_like(delta)
        d[..., :-1] = np.flip(np.cumsum(np.flip(step, axis=axis), axis=axis), axis=axis)
        return rho, d

    def dyn_height(z, sp, t, axis=-1):
        p = gsw.p_from_z(-z, lat)
        sa = gsw.SA_from_SP(sp, p, lon, lat)
        ct = gsw.CT_from_t(sa, t, p)
        return gsw.geo_strf_dyn_height(sa, ct, p, p_ref=float(p.max()), axis=axis)

    rates = {}
    for name, f in (("density and trapezoid anomaly", like_for_like), ("geo_strf_dyn_height", dyn_height)):
        loop_n = min(n, 2000)
        start = time.perf_counter()
        for k in range(loop_n):
            f(z[k], sp[k], t[k])
        rates[f"{name}, one call per cast"] = loop_n / (time.perf_counter() - start)
        start = time.perf_counter()
        f(z, sp, t, axis=1)
        rates[f"{name}, one call for all casts"] = n / (time.perf_counter() - start)
    return rates


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--pycnova", required=True)
    parser.add_argument("--casts", type=int, default=100000)
    parser.add_argument("--loop-casts", type=int, default=5000)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--memory", default="10000,100000", help="cast counts for the peak memory")
    parser.add_argument("--work", help="directory for the casts (a temporary one by default)")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.smoke:
        args.casts, args.loop_casts, args.memory = 300, 30, "100,300"
    batch, pycnova = str(Path(args.batch).resolve()), str(Path(args.pycnova).resolve())
    work = Path(args.work or tempfile.mkdtemp(prefix="pycnova-many-"))
    work.mkdir(parents=True, exist_ok=True)
    n, jobs = args.casts, args.jobs
    try:
        print(f"making {n} casts in {work}", file=sys.stderr)
        casts, table = make_casts(work, n)
        rows = []

        def batch_rate(label, argv, one_core=False, count=n):
            seconds, rss = timed([batch] + argv, cwd=work, one_core=one_core)
            rows.append((label, count / seconds, rss))
            return count / seconds

        out = work / "out"
        rate = {}
        for j in (1, jobs):
            clean_results(casts)
            rate[f"dirs {j}"] = batch_rate(f"pycnova-batch -j{j}, directories", [str(casts), "-j", str(j)])
            clean_output(out)
            rate[f"csv {j}"] = batch_rate(f"pycnova-batch -j{j}, CSV to CSV", [str(table), "-j", str(j), "-o", str(out)])
        clean_output(out)
        rate["csv 1 pinned"] = batch_rate("pycnova-batch -j1, CSV to CSV, pinned to one core",
                                          [str(table), "-j", "1", "-o", str(out)], one_core=True)
        loop = min(args.loop_casts, n)
        for j in (1, jobs):
            clean_results(casts)
            seconds = process_loop(pycnova, casts, loop, j)
            rate[f"loop {j}"] = loop / seconds
            rows.append((f"pycnova once per cast, xargs -P {j} ({loop} casts)", loop / seconds, None))
        for name, r in teos10(table, n).items():
            rows.append((f"python3-gsw: {name}", r, None))

        print(f"\n{n} casts of 98 levels, {jobs} jobs\n")
        print("| run | casts/s | peak memory |")
        print("| --- | ---: | ---: |")
        for label, r, rss in rows:
            print(f"| {label} | {r:,.0f} | {f'{rss:,} KiB' if rss else ''} |")
        for j in (1, jobs):
            print(f"\nratio to the loop at -j{j}/-P {j}: directories {rate[f'dirs {j}'] / rate[f'loop {j}']:.0f}x, "
                  f"CSV {rate[f'csv {j}'] / rate[f'loop {j}']:.0f}x")

        print("\n| casts | CSV to CSV -j1 | CSV to CSV -j{0} | directories -j{0} |".format(jobs))
        print("| ---: | ---: | ---: | ---: |")
        peaks = {}
        for count in (int(c) for c in args.memory.split(",")):
            if count > n:
                continue
            sub_casts, sub_table = (casts, table) if count == n else make_casts(work / f"m{count}", count)
            clean_output(work / "mout")
            m1 = timed([batch, str(sub_table), "-j", "1", "-o", str(work / "mout")], cwd=work)[1]
            clean_output(work / "mout")
            mj = timed([batch, str(sub_table), "-j", str(jobs), "-o", str(work / "mout")], cwd=work)[1]
            clean_results(sub_casts)
            md = timed([batch, str(sub_casts), "-j", str(jobs)], cwd=work)[1]
            peaks[count] = (m1, mj, md)
            print(f"| {count:,} | {m1:,} KiB | {mj:,} KiB | {md:,} KiB |")

        if args.check:
            missed = []
            for j in (1, jobs):
                if rate[f"dirs {j}"] < 30 * rate[f"loop {j}"]:
                    missed.append(f"directories at -j{j}: under 30 times the loop")
            if rate["csv 1 pinned"] < 10000:
                missed.append("CSV to CSV on one core: under 10 000 casts/s")
            counts = sorted(peaks)
            if len(counts) >= 2 and peaks[counts[-1]][1] > 1.2 * peaks[counts[0]][1]:
                missed.append("CSV peak memory grows with the number of casts")
            for m in missed:
                print("missed:", m, file=sys.stderr)
            return 1 if missed else 0
        return 0
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

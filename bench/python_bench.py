#!/usr/bin/python3
"""Casts per second of pycnova from Python on (casts, 98) arrays, side by side in one call with
TEOS-10 (Debian's python3-gsw) on the same arrays:

  pycnova.profile       one call on the whole block, one thread; again with one depth grid for every
                        cast, and pycnova.density of the temperatures against a scalar depth and salinity
  thread pool           pycnova.profile on slices of the block in N threads (the GIL is released)
  Dask LocalCluster     pycnova.xarray.profile on N worker processes of one thread each, inputs
                        persisted on the workers first, results persisted there (nothing comes back)
  TEOS-10 like for like gsw: sea pressure from depth, Absolute Salinity and Conservative Temperature,
                        in-situ density, the same for the reference ocean (35, 0 deg C), the
                        specific-volume anomaly integrated upward by the trapezoid rule
  TEOS-10 dynamic height gsw.geo_strf_dyn_height relative to the last level, on fewer casts: it is slow

Each figure is the best of --repeat runs. Efficiency at N is the rate at N over N times the rate
at 1. Memory: the most the computation allocated beyond its inputs (tracemalloc, which sees numpy's
arrays), and for Dask the largest peak resident size of a worker process.

  PYTHONPATH=build/python bench/python_bench.py                 # the figures of bench/README.md
  PYTHONPATH=build/python bench/python_bench.py --smoke         # a tiny run: that it all works
"""
import argparse
import os
import platform
import resource
import sys
import time
import tracemalloc
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import pycnova

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "input_example_pycnova.dat"
LATITUDE, LONGITUDE = 11.0, 142.0  # the example cast's position, for TEOS-10's salinity
PA_PER_DBAR = 1.0e4


def make_casts(count):
    """`count` casts of the example's depths: the example's salinity and temperature shifted per cast
    and with a little noise per level, always the same for one count."""
    cast = pycnova.read(EXAMPLE)
    rng = np.random.default_rng(15)
    shift = rng.normal(0.0, 1.0, (count, 1))
    z = np.ascontiguousarray(np.broadcast_to(cast.depth, (count, cast.depth.size)))
    s = cast.salinity + 0.05 * shift
    t = cast.temperature + shift + rng.normal(0.0, 0.01, (count, cast.depth.size))
    return z, s, t


def best(run, repeat):
    """The shortest of `repeat` wall times of run() [s]."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def peak_allocated(run):
    """What run() allocated at most beyond what was there before [MiB]."""
    tracemalloc.start()
    tracemalloc.reset_peak()
    before = tracemalloc.get_traced_memory()[0]
    run()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return (peak - before) / 2**20


def in_threads(z, s, t, threads):
    """pycnova.profile on `threads` x 4 slices of the casts in a pool of `threads` threads."""
    bounds = np.linspace(0, len(z), threads * 4 + 1).astype(int)
    with ThreadPoolExecutor(threads) as pool:
        parts = list(pool.map(lambda b: pycnova.profile(z[b[0]:b[1]], s[b[0]:b[1]], t[b[0]:b[1]]),
                              zip(bounds[:-1], bounds[1:])))
    return parts


def upward_trapezoid(delta, pressure_pa):
    """Integral of delta over pressure from each level to the last, trapezoid rule, along axis 1."""
    steps = 0.5 * (delta[:, 1:] + delta[:, :-1]) * (pressure_pa[:, 1:] - pressure_pa[:, :-1])
    d = np.zeros_like(delta)
    d[:, :-1] = np.cumsum(steps[:, ::-1], axis=1)[:, ::-1]
    return d


def teos10_like_for_like(gsw, z, s, t):
    p = gsw.p_from_z(-z, LATITUDE)
    sa = gsw.SA_from_SP(s, p, LONGITUDE, LATITUDE)
    ct = gsw.CT_from_t(sa, t, p)
    rho = gsw.rho(sa, ct, p)
    sa_ref = gsw.SR_from_SP(35.0)
    rho_ref = gsw.rho(sa_ref, gsw.CT_from_t(sa_ref, 0.0, p), p)
    return rho, upward_trapezoid(1.0 / rho - 1.0 / rho_ref, p * PA_PER_DBAR)


def teos10_dynamic_height(gsw, z, s, t):
    p = gsw.p_from_z(-z, LATITUDE)
    sa = gsw.SA_from_SP(s, p, LONGITUDE, LATITUDE)
    ct = gsw.CT_from_t(sa, t, p)
    return gsw.geo_strf_dyn_height(sa, ct, p, p_ref=float(p[0, -1]), axis=1)


def on_local_cluster(z, s, t, counts, repeat, chunk):
    """{workers: (seconds, peak worker RSS in MiB)} on a LocalCluster of each size, `chunk` casts a
    chunk for every size."""
    import dask.array
    import xarray
    from distributed import Client, LocalCluster, futures_of, wait

    import pycnova.xarray
    figures = {}
    for workers in counts:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0",
                          memory_limit=0) as cluster, Client(cluster) as client:
            ds = xarray.Dataset({name: (("cast", "level"), dask.array.from_array(a, chunks=(chunk, -1)))
                                 for name, a in (("z", z), ("s", s), ("t", t))})
            ds = client.persist(ds)
            wait(ds)

            times = []
            for _ in range(repeat):
                start = time.perf_counter()
                out = client.persist(pycnova.xarray.profile(ds, level_dim="level"))
                wait(out)
                times.append(time.perf_counter() - start)
                # The keys are the same every time: gone from the scheduler before the next run,
                # or the next would find its results already there.
                keys = [future.key for future in futures_of(out)]
                client.cancel(futures_of(out))
                del out
                while client.run_on_scheduler(lambda dask_scheduler: any(k in dask_scheduler.tasks for k in keys)):
                    time.sleep(0.05)
            seconds = min(times)
            rss = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
            figures[workers] = (seconds, max(rss.values()) / 1024)
    return figures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--casts", type=int, default=100_000)
    parser.add_argument("--gsw-casts", type=int, default=2_000, help="casts for geo_strf_dyn_height")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4,all", help="thread and worker counts, 'all' for every core")
    parser.add_argument("--chunk", type=int, help="casts per Dask chunk (default: 4 chunks for each of the most workers)")
    parser.add_argument("--smoke", action="store_true", help="a tiny run: 2000 casts, once, 1 and 2 workers")
    args = parser.parse_args(argv)
    if args.smoke:
        args.casts, args.gsw_casts, args.repeat, args.workers = 2000, 50, 1, "1,2"
    cores = os.cpu_count() or 1
    counts = sorted({cores if w == "all" else int(w) for w in args.workers.split(",")})
    import gsw

    chunk = args.chunk or -(-args.casts // (4 * max(counts)))
    z, s, t = make_casts(args.casts)
    print(f"{args.casts} casts of {z.shape[1]} levels; {cores} cores ({platform.processor() or platform.machine()}), "
          f"Python {platform.python_version()}, numpy {np.__version__}, gsw {gsw.__version__}; best of {args.repeat}; "
          f"Dask chunks of {chunk} casts")
    rows = []  # method, N, seconds, casts, memory [MiB]
    one = best(lambda: pycnova.profile(z, s, t), args.repeat)
    rows.append(("pycnova.profile", 1, one, args.casts, peak_allocated(lambda: pycnova.profile(z, s, t))))
    # Broadcast inputs are read in place: one depth grid for every cast, or a scalar, costs no copy.
    grid = z[0]
    rows.append(("pycnova.profile, one depth grid", 1, best(lambda: pycnova.profile(grid, s, t), args.repeat),
                 args.casts, peak_allocated(lambda: pycnova.profile(grid, s, t))))
    rows.append(("pycnova.density, two scalars", 1, best(lambda: pycnova.density(1000.0, 35.0, t), args.repeat),
                 args.casts, peak_allocated(lambda: pycnova.density(1000.0, 35.0, t))))
    for threads in counts:
        seconds = best(lambda: in_threads(z, s, t, threads), args.repeat)
        rows.append(("thread pool", threads, seconds, args.casts,
                     peak_allocated(lambda: in_threads(z, s, t, threads))))
    for workers, (seconds, rss) in on_local_cluster(z, s, t, counts, args.repeat, chunk).items():
        rows.append(("Dask LocalCluster", workers, seconds, args.casts, rss))
    seconds = best(lambda: teos10_like_for_like(gsw, z, s, t), args.repeat)
    rows.append(("TEOS-10 like for like", 1, seconds, args.casts,
                 peak_allocated(lambda: teos10_like_for_like(gsw, z, s, t))))
    few = tuple(a[:args.gsw_casts] for a in (z, s, t))
    seconds = best(lambda: teos10_dynamic_height(gsw, *few), args.repeat)
    rows.append(("TEOS-10 geo_strf_dyn_height", 1, seconds, args.gsw_casts,
                 peak_allocated(lambda: teos10_dynamic_height(gsw, *few))))

    base = {}
    print("| method | threads or workers | casts/s | efficiency | memory [MiB] |")
    print("| --- | --- | --- | --- | --- |")
    for method, n, seconds, casts, memory in rows:
        rate = casts / seconds
        base.setdefault(method, rate / n if n == 1 else None)
        scales = method in ("thread pool", "Dask LocalCluster") and base[method]
        efficiency = f"{rate / (n * base[method]):.2f}" if scales else ""
        kind = "worker peak RSS" if method.startswith("Dask") else "allocated"
        print(f"| {method} | {n} | {rate:,.0f} | {efficiency} | {memory:,.0f} ({kind}) |")
    ratio = (args.casts / one) / (args.casts / rows[-2][2])
    print(f"pycnova.profile on one core: {ratio:.1f} times the TEOS-10 like-for-like chain")
    return 0


if __name__ == "__main__":
    sys.exit(main())

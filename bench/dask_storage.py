#!/usr/bin/python3
"""pycnova.xarray.profile on a real Dask cluster from storage to storage, side by side with its floor.

A Zarr store of casts (salinity and temperature over (cast, level), 98 levels, depth over level) is
written once. Then, for each worker count, a dask-scheduler and that many dask-worker processes of one
thread each are started on 127.0.0.1, and the runs alternate, the workers reading the input store and
writing the output store themselves (nothing but the task graph passes through this process):

  floor     the input copied to a store with the output's five variables and chunks, no computation
  pycnova   pycnova.xarray.profile_to_zarr from the input store to a store of its five quantities,
            one task a chunk
  to_zarr   pycnova.xarray.profile's lazy Dataset written by its to_zarr (--kinds floor,pycnova
            leaves it out)

All write the same variables with the same encoding (Zarr's default compressor, the input's chunks),
so their ratio is what the computation adds to storage. Each figure is the median of --repeat runs,
the ratio taken run by run; the workers are restarted before each run, so a worker's peak resident
size (getrusage) is that run's. Efficiency at N workers is the time at one
worker over N times the time at N, of the floor (how the copy itself scales on the machine) and of
pycnova.

  PYTHONPATH=build/python bench/dask_storage.py                     # the figures of bench/README.md
  PYTHONPATH=build/python bench/dask_storage.py --smoke             # a tiny run: that it all works
"""
import argparse
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import xarray as xr
from distributed import Client

import pycnova
import pycnova.xarray

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "input_example_pycnova.dat"
DEADLINE = 120  # seconds for a cluster to come up


def dask_command(name):
    script = shutil.which(name) or shutil.which(name, path=os.path.dirname(sys.executable))
    if script is None:
        sys.exit(f"{name} not found (Debian's python3-distributed)")
    return [sys.executable, script]


def end_with_this_process():
    """In each child: SIGTERM when this process dies, however it dies (Linux)."""
    if sys.platform.startswith("linux"):
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Cluster:
    """A dask-scheduler and `workers` dask-worker processes of one thread on 127.0.0.1; every process
    is ended on leaving, whatever happens."""

    def __init__(self, workers, work):
        self.workers, self.work, self.processes = workers, work, []

    def start(self, name, *args):
        log = open(self.work / f"{name}.log", "wb")
        package_dir = str(Path(pycnova.__file__).parents[1])
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package_dir, os.environ.get("PYTHONPATH")])))
        self.processes.append(subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                               env=env, cwd=self.work, start_new_session=True,
                                               preexec_fn=end_with_this_process))
        log.close()

    def __enter__(self):
        scheduler_file = self.work / "scheduler.json"
        scheduler_file.unlink(missing_ok=True)
        try:
            self.start("scheduler", *dask_command("dask-scheduler"), "--host", "127.0.0.1", "--port", "0",
                       "--no-dashboard", "--scheduler-file", str(scheduler_file), "--idle-timeout", "300")
            self.wait("scheduler", scheduler_file.exists)
            self.start("workers", *dask_command("dask-worker"), "--scheduler-file", str(scheduler_file),
                       "--host", "127.0.0.1", "--nworkers", str(self.workers), "--nthreads", "1",
                       "--no-dashboard", "--memory-limit", "0", "--death-timeout", "60",
                       "--local-directory", str(self.work / "workers"))
            self.client = Client(scheduler_file=str(scheduler_file), timeout=DEADLINE)
            self.client.wait_for_workers(self.workers, timeout=DEADLINE)
            return self
        except BaseException:
            self.stop()
            raise

    def wait(self, what, ready):
        end = time.monotonic() + DEADLINE
        while not ready():
            if any(p.poll() is not None for p in self.processes) or time.monotonic() > end:
                self.stop()
                sys.exit(f"{what} did not start (logs in {self.work})")
            time.sleep(0.2)

    def stop(self):
        if getattr(self, "client", None) is not None:
            self.client.close()
        for p in self.processes:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in self.processes:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()

    def __exit__(self, *exc):
        self.stop()


def write_casts(path, casts, chunk):
    """The input store: the example's salinity and temperature shifted per cast, with a little noise
    per level, written block by block so that memory stays small."""
    cast = pycnova.read(EXAMPLE)
    levels = cast.depth.size
    rng = np.random.default_rng(15)
    for start in range(0, casts, chunk):
        n = min(chunk, casts - start)
        shift = rng.normal(0.0, 1.0, (n, 1))
        block = xr.Dataset({
            "s": (("cast", "level"), cast.salinity + 0.05 * shift, {"standard_name": "sea_water_practical_salinity"}),
            "t": (("cast", "level"), cast.temperature + shift + rng.normal(0.0, 0.01, (n, levels)),
                  {"units": "degC", "standard_name": "sea_water_temperature"}),
        })
        if start == 0:
            block["z"] = ("level", cast.depth, {"units": "m", "standard_name": "depth"})
            block.chunk({"cast": chunk}).to_zarr(path, mode="w")
        else:
            block.chunk({"cast": chunk}).to_zarr(path, append_dim="cast")


def floor_dataset(ds):
    """The input's data under the output's five names, chunks and attributes: storage only."""
    sources = [ds.s, ds.t, ds.s, ds.t, ds.s]
    return xr.Dataset({name: source.copy().assign_attrs(pycnova.xarray.OUTPUT_ATTRS[name])
                       for name, source in zip(pycnova.xarray.OUTPUT_ATTRS, sources)})


def one_run(cluster, source, target, chunk, kind):
    """Seconds of one run and the largest peak resident size of a worker [MiB]."""
    client = cluster.client
    client.restart()
    shutil.rmtree(target, ignore_errors=True)
    start = time.perf_counter()
    ds = xr.open_zarr(source, chunks={"cast": chunk})
    if kind == "pycnova":  # one task a chunk
        writes = pycnova.xarray.profile_to_zarr(ds, target, level_dim="level", mode="w", compute=False)
    else:
        out = floor_dataset(ds) if kind == "floor" else pycnova.xarray.profile(ds, level_dim="level")
        writes = out.to_zarr(target, mode="w", compute=False)
    client.compute(writes, sync=True)
    seconds = time.perf_counter() - start

    def peak():
        import resource
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

    return seconds, max(client.run(peak).values()) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--casts", type=int, default=1_000_000)
    parser.add_argument("--chunk", type=int, default=25_000, help="casts per chunk")
    parser.add_argument("--workers", default="1,2,4,8,14", help="worker counts")
    parser.add_argument("--repeat", type=int, default=3, help="alternating runs of each kind per count")
    parser.add_argument("--kinds", default="floor,pycnova,to_zarr", help="the runs that alternate, the floor first")
    parser.add_argument("--dir", help="where the stores go (default: a temporary directory)")
    parser.add_argument("--smoke", action="store_true", help="a tiny run: 4000 casts, once, 1 and 2 workers")
    args = parser.parse_args()
    if args.smoke:
        args.casts, args.chunk, args.workers, args.repeat = 4000, 1000, "1,2", 1
    counts = [int(w) for w in args.workers.split(",")]
    kinds = args.kinds.split(",")
    if kinds[0] != "floor" or not set(kinds) <= {"floor", "pycnova", "to_zarr"}:
        sys.exit("--kinds: floor first, then pycnova or to_zarr")

    work = Path(tempfile.mkdtemp(prefix="pycnova-dask-", dir=args.dir))
    try:
        source = work / "casts.zarr"
        start = time.perf_counter()
        write_casts(source, args.casts, args.chunk)
        size = sum(f.stat().st_size for f in source.rglob("*") if f.is_file())
        print(f"{args.casts} casts of 98 levels in chunks of {args.chunk}: input store {size / 2**20:.0f} MiB, "
              f"written in {time.perf_counter() - start:.1f} s")
        rows = []
        for workers in counts:
            times = {kind: [] for kind in kinds}
            rss = {kind: 0.0 for kind in kinds}
            with Cluster(workers, work) as cluster:
                for _ in range(args.repeat):
                    for kind in kinds:
                        seconds, peak = one_run(cluster, source, work / f"{kind}.zarr", args.chunk, kind)
                        times[kind].append(seconds)
                        rss[kind] = max(rss[kind], peak)
            rows.append((workers, times, rss))
        for kind in kinds:
            out_size = sum(f.stat().st_size for f in (work / f"{kind}.zarr").rglob("*") if f.is_file())
            print(f"{kind} store {out_size / 2**20:.0f} MiB")
        computed = kinds[1:]
        print("| workers | " + " | ".join(f"{k} [s]" for k in kinds) + " | " +
              " | ".join(f"{k} / floor (median; range)" for k in computed) + " | efficiency " + " / ".join(kinds) +
              " | worker peak RSS " + " / ".join(kinds) + " [MiB] |")
        print("| ---: " * (1 + len(kinds)) + "| --- " * len(computed) + "| ---: | ---: |")
        one = {kind: statistics.median(rows[0][1][kind]) * rows[0][0] for kind in kinds}

        def ratios(times, kind):
            r = [x / f for x, f in zip(times[kind], times["floor"])]
            return f"{statistics.median(r):.3f}; {min(r):.3f} to {max(r):.3f}"

        for workers, times, rss in rows:
            print(f"| {workers} | " + " | ".join(f"{statistics.median(times[k]):.2f}" for k in kinds) + " | " +
                  " | ".join(ratios(times, k) for k in computed) + " | " +
                  " / ".join(f"{one[k] / (workers * statistics.median(times[k])):.2f}" for k in kinds) + " | " +
                  " / ".join(f"{rss[k]:.0f}" for k in kinds) + " |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

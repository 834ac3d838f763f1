#!/usr/bin/python3
"""NetCDF to NetCDF: pycnova-batch on a gridded climatology against its I/O floor and two Python paths.

On Debian's Levitus climatology (ferret-datasets: 20 depths x 180 x 360, float32, fill -1e10) and
on a synthetic grid 20 times its size (the same field over 20 time steps), side by side in one call:

  pycnova-batch       --var salinity=SALT,temperature=TEMP --reference-depth 1000, -j as given
  nccopy floor        nccopy (netcdf-bin) of a file of the result's size, the five double
                      variables over the grid: the I/O the result needs, no computation
  xarray + pycnova    xarray.open_dataset in chunks of 30 latitude rows, pycnova.xarray.profile's
                      lazy result written by to_netcdf on Dask's threads, chunk by chunk
  ... computed first  the same, the result computed whole by Dask's threads before to_netcdf
  xarray + gsw        the same with python3-gsw like for like: pressure from depth, in-situ
                      density (gsw.rho from Absolute Salinity and Conservative Temperature), the
                      specific-volume anomaly against gsw.specvol(35.16504, 0, p) and the trapezoid
                      anomaly over pressure upward from the deepest level (nan levels left out),
                      computed whole before to_netcdf: this process has not imported pycnova.xarray,
                      whose correction of xarray's lock order a lazy write on threads needs

Wall time is the median of --runs runs, peak memory the largest max RSS (GNU time) of them; each
result is removed and the removal written out before each run. Bytes read and written are the
median of the runs' rchar and wchar (/proc/self/io: a child's counts are added to its parent's when
it is reaped), every read and write call counted whether the page cache or the disk served it; the
last column is read plus written against the floor's. Needs python3-netcdf4,
python3-xarray, python3-dask, python3-gsw, netcdf-bin and GNU time.

  netcdf_bench.py --batch build/pycnova-batch [--python build/python] [--jobs N] [--runs 3]
                  [--sizes 1,20] [--work DIR] [--smoke]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import netCDF4

LEVITUS = Path("/usr/share/ferret-vis/data/levitus_climatology.cdf")
NAMES = "salinity=SALT,temperature=TEMP"
QUANTITIES = ["density", "pressure", "reference_density", "specific_volume_anomaly", "geopotential_anomaly"]

PYCNOVA_PATH = """
import sys, xarray, pycnova.xarray, inspect
src, out, write = sys.argv[1:4]
ds = xarray.open_dataset(src, chunks={"YAXLEVITR": 30})
options = {}
parameters = inspect.signature(pycnova.xarray.profile).parameters
if "reference_depth" in parameters:
    options["reference_depth"] = 1000.0
if "skipna" in parameters:
    options["skipna"] = True
result = pycnova.xarray.profile(ds, level_dim="ZAXLEVITR",
                                variables={"depth": "ZAXLEVITR", "salinity": "SALT", "temperature": "TEMP"}, **options)
(result if write == "lazily" else result.compute()).to_netcdf(out)
"""

GSW_PATH = """
import sys, numpy as np, xarray, gsw
src, out = sys.argv[1:3]
ds = xarray.open_dataset(src, chunks={"YAXLEVITR": 30})
def block(sp, t, z, lat, lon):  # the levels on the last axis
    lat, lon = lat[..., None], lon[..., None]
    p = gsw.p_from_z(-z, lat)
    sa = gsw.SA_from_SP(sp, p, lon, lat)
    ct = gsw.CT_from_t(sa, t, p)
    rho = gsw.rho(sa, ct, p)
    delta = 1.0 / rho - gsw.specvol(35.16504, 0.0, p)
    steps = 0.5 * (delta[..., 1:] + delta[..., :-1]) * (np.diff(p, axis=-1) * 1e4)
    steps = np.where(np.isnan(steps), 0.0, steps)
    d = np.concatenate([np.cumsum(steps[..., ::-1], axis=-1)[..., ::-1], np.zeros_like(steps[..., :1])], axis=-1)
    return rho, np.broadcast_to(p * 1e4, rho.shape), np.where(np.isnan(rho), np.nan, d)
lat, lon = xarray.broadcast(ds.YAXLEVITR, ds.XAXLEVITR)
core = [["ZAXLEVITR"]] * 3 + [[], []]
rho, p, d = xarray.apply_ufunc(block, ds.SALT, ds.TEMP, ds.ZAXLEVITR, lat, lon, input_core_dims=core,
                               output_core_dims=[["ZAXLEVITR"]] * 3, dask="parallelized",
                               output_dtypes=[float] * 3)
xarray.Dataset({"density": rho, "pressure": p, "geopotential_anomaly": d}).compute().to_netcdf(out)
"""


def synthetic(path, copies):
    """The Levitus field over `copies` time steps, written a step at a time."""
    with netCDF4.Dataset(LEVITUS) as src, netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET") as ds:
        ds.createDimension("time", copies)
        for name, dim in src.dimensions.items():
            ds.createDimension(name, len(dim))
        for name in ("XAXLEVITR", "YAXLEVITR", "ZAXLEVITR"):
            v = ds.createVariable(name, "f8", (name,))
            v.setncatts({a: src[name].getncattr(a) for a in src[name].ncattrs()})
            v[:] = src[name][:]
        ds.createVariable("time", "f8", ("time",))[:] = np.arange(copies)
        for name in ("SALT", "TEMP"):
            s = src[name]
            s.set_auto_maskandscale(False)
            v = ds.createVariable(name, "f4", ("time",) + s.dimensions, fill_value=np.float32(-1e10))
            v.setncatts({a: s.getncattr(a) for a in s.ncattrs() if a != "_FillValue"})
            v.set_auto_maskandscale(False)
            field = s[:]
            for k in range(copies):
                v[k] = field


def floor_source(path, like):
    """A file of the result's size: the five quantities as doubles over the input's grid."""
    with netCDF4.Dataset(like) as src, netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET") as ds:
        salt = src["SALT"]
        for name in salt.dimensions:
            ds.createDimension(name, len(src.dimensions[name]))
        block = np.full(salt.shape[1:], 1.0)
        for q in QUANTITIES:
            v = ds.createVariable(q, "f8", salt.dimensions)
            for k in range(salt.shape[0]):
                v[k] = block


def io_counts():
    """Bytes read and written by this process and its reaped children, as /proc/self/io has them."""
    with open("/proc/self/io") as f:
        counts = dict(line.split(":") for line in f)
    return int(counts["rchar"]), int(counts["wchar"])


def timed(argv, env=None):
    with tempfile.NamedTemporaryFile("r") as peak:
        before = io_counts()
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + argv, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        after = io_counts()
        if done.returncode != 0:
            sys.exit(f"{argv[0]} ended with status {done.returncode}: {done.stderr.decode(errors='replace')[-800:]}")
        return seconds, int(peak.read().split()[-1]), after[0] - before[0], after[1] - before[1]


def measure(argv, result, runs, env=None):
    times, peaks, reads, writes = [], [], [], []
    for _ in range(runs):
        if result.exists():
            result.unlink()
        os.sync()
        t, m, r, w = timed(argv, env)
        times.append(t)
        peaks.append(m)
        reads.append(r)
        writes.append(w)
    return statistics.median(times), max(peaks), statistics.median(reads), statistics.median(writes)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--batch", required=True)
    p.add_argument("--python", default="build/python", help="where the pycnova package is (PYTHONPATH)")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--sizes", default="1,20", help="copies of the Levitus field, comma-separated")
    p.add_argument("--work", help="scratch directory (default: a temporary one)")
    p.add_argument("--smoke", action="store_true", help="one run of the Levitus size, no figures judged")
    a = p.parse_args()
    if a.smoke:
        a.runs, a.sizes = 1, "1"
    if not LEVITUS.exists():
        sys.exit(f"{LEVITUS} is missing (Debian package ferret-datasets)")
    work = Path(a.work or tempfile.mkdtemp(prefix="netcdf-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, PYTHONPATH=str(Path(a.python).resolve()))
    batch = str(Path(a.batch).resolve())
    rows = []
    for copies in (int(c) for c in a.sizes.split(",")):
        if copies == 1:
            source = work / "levitus.nc"
            if not source.exists():
                shutil.copy(LEVITUS, source)
        else:
            source = work / f"levitus{copies}.nc"
            if not source.exists():
                synthetic(source, copies)
        result = work / f"{source.stem}.out.nc"
        floor_in = work / f"{source.stem}.floor-in.nc"
        if not floor_in.exists():
            floor_source(floor_in, source)
        paths = [
            ("pycnova-batch", [batch, "-j", str(a.jobs), "--var", NAMES, "--reference-depth", "1000", str(source)],
             result),
            ("nccopy floor", ["nccopy", str(floor_in), str(work / "floor.nc")], work / "floor.nc"),
            ("xarray + pycnova",
             [sys.executable, "-c", PYCNOVA_PATH, str(source), str(work / "xr.nc"), "lazily"], work / "xr.nc"),
            ("xarray + pycnova, computed first",
             [sys.executable, "-c", PYCNOVA_PATH, str(source), str(work / "xr.nc"), "computed"], work / "xr.nc"),
            ("xarray + gsw", [sys.executable, "-c", GSW_PATH, str(source), str(work / "gsw.nc")], work / "gsw.nc"),
        ]
        figures = {name: measure(argv, out, a.runs, env) for name, argv, out in paths}
        floor, _, floor_read, floor_written = figures["nccopy floor"]
        size = source.stat().st_size / 2**20
        for name, (seconds, peak, read, written) in figures.items():
            rows.append((f"{size:.0f} MB", name, seconds, seconds / floor, peak / 1024, read / 1e6, written / 1e6,
                         (read + written) / (floor_read + floor_written)))
    print("| input | path | wall [s] | to the floor | peak memory [MB] | read [MB] | written [MB] | bytes to the floor's |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for size, name, seconds, ratio, peak, read, written, moved in rows:
        print(f"| {size} | {name} | {seconds:.3f} | {ratio:.2f} | {peak:.0f} | {read:.1f} | {written:.1f} | {moved:.2f} |")
    if not a.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

"""A NetCDF grid opened in chunks, profiled, its currents computed with their halo and the whole
written straight to NetCDF, lazily: on Dask's threads, on its synchronous scheduler and on a real
cluster, each run as a process of its own with a time limit, the numpy path's bits. And the order of
xarray's file locks, whose inversion hung that write on threads."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
import xarray as xr

import pycnova
import pycnova.xarray
from conftest import same_bits
from test_distributed import cluster  # noqa: F401  the fixture: a scheduler and two workers

ROUND_TRIP = Path(__file__).with_name("lazy_round_trip.py")
FILL = np.float32(-1e10)
QUANTITIES = [*pycnova.Profile._fields, "u", "v"]


@pytest.fixture(scope="module")
def source(tmp_path_factory, example):
    """A global 10-degree grid of the example's casts, levels first as climatologies store them,
    float32 with a fill value: land, a column shallower than the reference, and a gap."""
    lat, lon = np.arange(-55.0, 60.0, 10.0), np.arange(0.0, 360.0, 30.0)
    y, x = np.meshgrid(np.radians(lat), np.radians(lon), indexing="ij")
    warm = (3.0 * np.cos(y) + 0.5 * np.sin(2 * x))[None] * np.exp(-example.depth / 700.0)[:, None, None]
    t = (example.temperature[:, None, None] + warm).astype(np.float32)
    s = np.broadcast_to(example.salinity[:, None, None], t.shape).astype(np.float32)
    t[:, 4:6, 3:5] = FILL    # a continent
    s[60:, 8, 7] = FILL      # shallower than the reference
    t[30, 2, 9] = FILL       # a gap
    ds = xr.Dataset({"SALT": (("depth", "lat", "lon"), s, {"standard_name": "sea_water_salinity"}),
                     "TEMP": (("depth", "lat", "lon"), t, {"standard_name": "sea_water_temperature"})},
                    coords={"depth": ("depth", example.depth, {"units": "m", "positive": "down"}),
                            "lat": ("lat", lat, {"units": "degrees_north"}),
                            "lon": ("lon", lon, {"units": "degrees_east"})})
    path = tmp_path_factory.mktemp("grid") / "grid.nc"
    ds.to_netcdf(path, format="NETCDF4", encoding={v: {"_FillValue": FILL} for v in ("SALT", "TEMP")})
    return path, float(example.depth[70])


def eager(path, reference):
    """The quantities by the numpy path, on the input read whole."""
    with xr.open_dataset(path) as ds:
        z, s, t, lat, lon = (ds[v].values for v in ("depth", "SALT", "TEMP", "lat", "lon"))
    result = pycnova.profile(z, s, t, axis=0, skipna=True, reference_depth=reference)
    currents = pycnova.grid_velocity(result.geopotential_anomaly, lat, lon, lat_axis=1, lon_axis=2)
    return dict(zip(QUANTITIES, (*result, *currents)))


def package_env():
    """The environment of a child process that imports this package."""
    package = str(Path(pycnova.__file__).parents[1])
    return dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package, os.environ.get("PYTHONPATH")])))


def round_trip(source, result, scheduler):
    """lazy_round_trip.py in a process of its own, with a limit past its own traceback of a hang."""
    path, reference = source
    try:
        done = subprocess.run([sys.executable, str(ROUND_TRIP), str(path), str(result), scheduler, str(reference)],
                              env=package_env(), capture_output=True, timeout=150)
    except subprocess.TimeoutExpired as stuck:
        pytest.fail(f"the lazy write did not end: {(stuck.stderr or b'').decode(errors='replace')[-4000:]}")
    assert done.returncode == 0, done.stderr.decode(errors="replace")[-4000:]
    want = eager(path, reference)
    with xr.open_dataset(result) as back, xr.open_dataset(path) as given:
        for name in QUANTITIES:
            assert back[name].dims == ("depth", "lat", "lon"), name
            assert same_bits(back[name].values, want[name]), name
        for name in ("SALT", "TEMP"):
            assert same_bits(back[name].values, given[name].values), name
        assert back.lat.attrs["units"] == "degrees_north"  # the coordinates keep their attributes
        assert back.u.attrs["reference_depth"] == reference
    # The fixture's columns as they should come out: land, too shallow, and the level below a gap.
    assert np.isnan(want["geopotential_anomaly"][:, 4, 3]).all()
    assert np.isnan(want["geopotential_anomaly"][:, 8, 7]).all()
    assert np.isfinite(want["geopotential_anomaly"][:71, 2, 9]).sum() == 70


@pytest.mark.parametrize("scheduler", ["threads", "synchronous"])
def test_a_chunked_grid_written_lazily_to_netcdf(source, tmp_path, scheduler):
    round_trip(source, tmp_path / "result.nc", scheduler)


def test_a_chunked_grid_written_lazily_to_netcdf_from_a_cluster(source, cluster, tmp_path):  # noqa: F811
    round_trip(source, tmp_path / "result.nc", str(tmp_path / "scheduler.json"))


LOCK_ORDER = """
import itertools, sys, threading
import dask.array, xarray, pycnova
from dask.utils import SerializableLock
from xarray.backends.locks import combine_locks
{use}
locks = [SerializableLock() for _ in range(16)]  # pairs whose addresses meet in a hash table too
for a, b in itertools.combinations(locks, 2):
    read = combine_locks([a, b])
    write = combine_locks([read, threading.Lock()])
    if [lock for lock in write.locks if lock in read.locks] != list(read.locks):
        sys.exit("a write takes " + repr(read.locks) + " in another order")
"""


@pytest.mark.parametrize("use", ["import pycnova.xarray", "pycnova.density(dask.array.zeros(2), 35.0, 1.0)"])
def test_file_locks_are_taken_in_one_order(use):
    """A read takes the NetCDF and HDF5 libraries' locks combined, a write the same two and its
    file's: every pair of locks must keep its order in the write's combination, else a reading and
    a writing thread can each hold one and wait for the other. So from the import of pycnova.xarray
    on, and from pycnova's first lazy computation where xarray is in use."""
    done = subprocess.run([sys.executable, "-c", LOCK_ORDER.format(use=use)], env=package_env(),
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")[-2000:]

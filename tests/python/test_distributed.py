"""The computation on a real Dask cluster: a dask-scheduler and two dask-worker processes on
127.0.0.1 started here, 100 000 casts chunked along the casts from a NetCDF file to a Zarr store,
the same bits as the serial computation. Every process is ended, whatever happens."""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest
import xarray as xr
from distributed import Client, get_task_stream

import pycnova
import pycnova.xarray
from conftest import same_bits

CASTS = 100_000
CHUNK = 12_500  # eight chunks, four for each worker
DEADLINE = 120  # seconds for the cluster to come up; the computation gets another 600


def dask_command(name):
    """A Dask command line program, run by this interpreter so the workers import what it imports."""
    script = shutil.which(name) or shutil.which(name, path=os.path.dirname(sys.executable))
    if script is None:
        pytest.fail(f"{name} not found (Debian's python3-distributed)")
    return [sys.executable, script]


def wait_until(what, ready, processes):
    end = time.monotonic() + DEADLINE
    while not ready():
        for p in processes:
            if p.poll() is not None:
                pytest.fail(f"{what}: a cluster process ended with status {p.returncode} while starting")
        if time.monotonic() > end:
            pytest.fail(f"{what}: not ready within {DEADLINE} s")
        time.sleep(0.2)


def end_with_this_process():
    """In the child before it starts: on Linux, SIGTERM when the test process dies, however it dies."""
    if sys.platform.startswith("linux"):
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wait_for(future, processes, timeout=600):
    """The future's result, failing at once should a cluster process end, and after `timeout` s."""
    end = time.monotonic() + timeout
    while not future.done():
        ended = [p.args[1] for p in processes if p.poll() is not None]
        if ended:
            pytest.fail(f"{', '.join(map(os.path.basename, ended))} ended during the computation")
        if time.monotonic() > end:
            pytest.fail(f"the computation did not end within {timeout} s")
        time.sleep(0.2)
    return future.result()


def stop(processes):
    """Ends each process and everything it started (each leads a session of its own)."""
    for p in processes:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
    end = time.monotonic() + 20
    for p in processes:
        try:
            p.wait(timeout=max(0.1, end - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
        try:  # the nanny's worker process too, should it outlive the nanny
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.wait()


@pytest.fixture
def cluster(tmp_path):
    """The scheduler's address, once both workers have joined it."""
    package_dir = str(Path(pycnova.__file__).parents[1])
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package_dir, os.environ.get("PYTHONPATH")])))
    scheduler_file = tmp_path / "scheduler.json"
    processes = []

    def start(name, *args):
        with open(tmp_path / f"{name}.log", "wb") as log:
            processes.append(subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                              env=env, cwd=tmp_path, start_new_session=True,
                                              preexec_fn=end_with_this_process))

    try:
        # Port 0: the system picks free ports, and the scheduler file tells the workers and the client.
        # Should this process die without its clean-up, each child is sent SIGTERM (Linux), the
        # workers follow the scheduler, and the scheduler ends itself when idle for 5 minutes.
        start("scheduler", *dask_command("dask-scheduler"), "--host", "127.0.0.1", "--port", "0",
              "--no-dashboard", "--scheduler-file", str(scheduler_file), "--idle-timeout", "300")
        wait_until("scheduler", scheduler_file.exists, processes)
        for i in range(2):
            start(f"worker{i}", *dask_command("dask-worker"), "--scheduler-file", str(scheduler_file),
                  "--host", "127.0.0.1", "--nworkers", "1", "--nthreads", "1", "--no-dashboard",
                  "--memory-limit", "0", "--death-timeout", "60", "--local-directory", str(tmp_path / f"w{i}"))
        with Client(scheduler_file=str(scheduler_file), timeout=DEADLINE) as client:
            wait_until("workers", lambda: len(client.scheduler_info()["workers"]) == 2, processes)
            yield client, processes
    finally:
        stop(processes)
        for name in ("scheduler", "worker0", "worker1"):
            log = tmp_path / f"{name}.log"
            if log.exists():
                sys.stderr.write(f"---- {name}\n{log.read_text(errors='replace')[-2000:]}")


@pytest.mark.parametrize("writer", ["to_zarr", "profile_to_zarr", "density"])
def test_a_netcdf_file_of_casts_to_zarr_on_two_workers(cluster, tmp_path, example, writer):
    client, processes = cluster
    rng = np.random.default_rng(15)
    shift = rng.normal(0.0, 1.0, (CASTS, 1))
    casts = xr.Dataset({
        "z": ("level", example.depth, {"units": "m", "standard_name": "depth"}),
        "s": (("cast", "level"), example.salinity + 0.05 * shift, {"standard_name": "sea_water_practical_salinity"}),
        "t": (("cast", "level"), example.temperature + shift + rng.normal(0.0, 0.01, (CASTS, example.depth.size)),
              {"units": "degC", "standard_name": "sea_water_temperature"}),
    })
    source, store = tmp_path / "casts.nc", tmp_path / "profiles.zarr"
    casts.to_netcdf(source, engine="netcdf4")

    ds = xr.open_dataset(source, engine="netcdf4", chunks={"cast": CHUNK})
    # Computed as given, as the array function is: some shifted temperatures are below the range rule.
    if writer == "to_zarr":
        result = pycnova.xarray.profile(ds, level_dim="level", range_check=False)
        writes = result.to_zarr(store, compute=False)
    elif writer == "density":  # element by element, the one depth grid broadcast against every cast
        density = pycnova.density(ds.z.data, ds.s.data, ds.t.data)
        writes = xr.Dataset({"density": (("cast", "level"), density)}).to_zarr(store, compute=False)
    else:
        writes = pycnova.xarray.profile_to_zarr(ds, store, level_dim="level", range_check=False, compute=False)
    with get_task_stream(client) as tasks:
        wait_for(client.compute(writes), processes)
    assert len({task["worker"] for task in tasks.data}) == 2  # both workers took part
    if writer == "profile_to_zarr":  # each chunk read, computed and written by one task
        assert sum(task["key"].startswith("('_store_block") for task in tasks.data) == CASTS // CHUNK
    else:  # the depths shared by every cast are not broadcast by a task for each chunk, which would
        # leave the chunks' reads nothing to wait for: all started at once, their results held
        assert not any(task["key"].startswith("('broadcast_to") for task in tasks.data)

    back = xr.open_zarr(store)
    assert back.density.encoding["chunks"] == (CHUNK, example.depth.size)
    if writer == "density":
        assert same_bits(back.density.values, pycnova.density(casts.z.values, casts.s.values, casts.t.values))
        return
    serial = pycnova.profile(casts.z.values, casts.s.values, casts.t.values)
    for name, values in zip(pycnova.Profile._fields, serial):
        assert same_bits(back[name].values, values), name
        assert back[name].attrs["units"] == pycnova.xarray.OUTPUT_ATTRS[name]["units"]

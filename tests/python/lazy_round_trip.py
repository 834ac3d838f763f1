"""NetCDF grid -> pycnova.xarray.profile -> grid_velocity -> to_netcdf, lazily from end to end, as a
user writes it: run as a process of its own by the tests, so that a deadlock ends in a traceback of
every thread and a failed test instead of a hang.

    lazy_round_trip.py SOURCE RESULT SCHEDULER REFERENCE_DEPTH

SCHEDULER is "threads" or "synchronous", or the scheduler file of a running Dask cluster. The input
is opened in chunks of a few latitude rows, so that each chunk's velocities need a row of its
neighbours' (the halo), and the result holds the input's salinity and temperature beside the
computed quantities, read again while the result is written."""
import faulthandler
import sys

HANG_SECONDS = 90  # far beyond the second it takes; the test's own limit is later still

faulthandler.dump_traceback_later(HANG_SECONDS, exit=True)

import dask  # noqa: E402
import xarray as xr  # noqa: E402

import pycnova.xarray  # noqa: E402


def main():
    source, result, scheduler, reference = sys.argv[1:5]
    ds = xr.open_dataset(source, chunks={"lat": 3})
    profile = pycnova.xarray.profile(ds, level_dim="depth", reference_depth=float(reference))
    currents = pycnova.xarray.grid_velocity(profile)
    out = xr.merge([ds[["SALT", "TEMP"]], profile, currents])
    if scheduler in ("threads", "synchronous"):
        with dask.config.set(scheduler=scheduler):
            out.to_netcdf(result)
    else:
        from distributed import Client
        with Client(scheduler_file=scheduler, timeout=60):
            out.to_netcdf(result)


if __name__ == "__main__":
    main()

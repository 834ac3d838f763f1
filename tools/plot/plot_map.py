#!/usr/bin/python3
"""Draws a map of dynamic topography and surface geostrophic currents from a pycnova NetCDF result.

    /usr/bin/python3 tools/plot/plot_map.py RESULT -o map.png [--level 0] [--every 5] [--title TEXT]
    PYTHONPATH=build/python /usr/bin/python3 tools/plot/plot_map.py --python INPUT -o map.png
        [--reference-depth 1000] [--var salinity=SALT,temperature=TEMP]

RESULT is pycnova-batch's NetCDF result of a latitude-longitude grid computed with
--reference-depth (and --velocities for the arrows): the geopotential anomaly of the level (the
surface by default) in dynamic metres (10 m2/s2) as colours, columns without it (land, and columns
shallower than the reference) blank, and the currents u and v of
the level as arrows on a grid thinned to every --every points. Only matplotlib and numpy (and
python3-netcdf4 to read), offline.

With --python the same figure is drawn from the Python path instead: INPUT (a NetCDF grid) opened
with xarray, pycnova.xarray.profile with reference_depth and skipna, then pycnova.xarray.grid_velocity;
the pycnova package must be importable. The tests hold the two paths to the same bits.
"""
import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import netCDF4  # noqa: E402

DYNAMIC_METRE = 10.0  # m2/s2


def horizontal(ds, name):
    """The coordinate variables of latitude and longitude of `name`'s last two dimensions."""
    dims = ds[name].dimensions
    return np.asarray(ds[dims[-2]][:], float), np.asarray(ds[dims[-1]][:], float)


def from_result(path, level):
    """(dynamic height [dyn m], lat, lon, (u, v) or None, reference depth) of pycnova-batch's result."""
    with netCDF4.Dataset(path) as ds:
        d = ds["geopotential_anomaly"]
        index = (0,) * (d.ndim - 3) + (level,)
        dh = np.ma.masked_invalid(d[index].astype(float)) / DYNAMIC_METRE
        lat, lon = horizontal(ds, "geopotential_anomaly")
        reference = getattr(d, "reference_depth", None)
        uv = None
        if "u" in ds.variables and "v" in ds.variables:
            uv = (np.ma.masked_invalid(ds["u"][index].astype(float)),
                  np.ma.masked_invalid(ds["v"][index].astype(float)))
    return dh, lat, lon, uv, reference


def python_path(path, reference_depth, names):
    """The Python package's profile and grid velocity of a NetCDF grid, as an xarray Dataset."""
    import xarray
    import pycnova.xarray
    ds = xarray.open_dataset(path)
    result = pycnova.xarray.profile(ds, variables=names or None, reference_depth=reference_depth, skipna=True)
    return result.merge(pycnova.xarray.grid_velocity(result))


def from_python(path, level, reference_depth, names):
    result = python_path(path, reference_depth, names)
    d = result["geopotential_anomaly"]
    dims = [x for x in d.dims if x in result["u"].dims]
    index = {dim: 0 for dim in dims[:-3]}
    index[dims[-3]] = level
    dh = np.ma.masked_invalid(d.isel(index).values.astype(float)) / DYNAMIC_METRE
    lat, lon = (np.asarray(result[x].values, float) for x in dims[-2:])
    uv = tuple(np.ma.masked_invalid(result[n].isel(index).values.astype(float)) for n in ("u", "v"))
    return dh, lat, lon, uv, reference_depth


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("result")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("--level", type=int, default=0, help="index of the level (0: the first, the surface)")
    p.add_argument("--every", type=int, default=5, help="an arrow at every N-th point in each direction")
    p.add_argument("--title", default=None)
    p.add_argument("--python", action="store_true", help="RESULT is the input, computed by the Python package")
    p.add_argument("--reference-depth", type=float, default=1000.0, help="with --python")
    p.add_argument("--var", action="append", default=[], help="with --python: depth=,salinity=,temperature=")
    a = p.parse_args(argv)
    if a.python:
        names = dict(item.split("=", 1) for text in a.var for item in text.split(","))
        dh, lat, lon, uv, reference = from_python(a.result, a.level, a.reference_depth, names)
    else:
        dh, lat, lon, uv, reference = from_result(a.result, a.level)
    fig, ax = plt.subplots(figsize=(11, 5.6), constrained_layout=True)
    mesh = ax.pcolormesh(lon, lat, dh, shading="nearest", cmap="viridis")
    fig.colorbar(mesh, ax=ax, label="dynamic height [dyn m]", shrink=0.85)
    if uv is not None:
        k = slice(None, None, a.every)
        u, v = uv[0][k, k], uv[1][k, k]
        arrows = ax.quiver(lon[k], lat[k], u, v, scale=0.5, scale_units="inches", width=0.0018, color="black")
        ax.quiverkey(arrows, 0.06, 0.04, 0.2, "0.2 m/s", labelpos="E", coordinates="axes")
    ax.set_facecolor("0.82")
    ax.set(xlabel="longitude [deg E]", ylabel="latitude [deg N]", xlim=(lon.min(), lon.max()),
           ylim=(lat.min(), lat.max()))
    ax.set_aspect("equal")
    title = a.title or ("dynamic height of the surface" +
                        (f" relative to {reference:g} m" if reference is not None else "") +
                        (" and surface geostrophic currents" if uv is not None else ""))
    ax.set_title(title)
    fig.savefig(a.output, dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Draws a map of dynamic topography and surface geostrophic currents from a pycnova NetCDF result.

    /usr/bin/python3 tools/plot_map.py RESULT -o map.png [--level 0] [--every 6] [--title TEXT]

RESULT is pycnova-batch's NetCDF result of a latitude-longitude grid computed with
--reference-depth (and --velocities for the arrows): the geopotential anomaly of the level (the
surface by default) in dynamic metres (10 m2/s2) as colours, columns without it (land, and columns
shallower than the reference) blank, and the currents u and v of
the level as arrows on a grid thinned to every --every points. Only matplotlib and numpy (and
python3-netcdf4 to read), offline.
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


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("result")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("--level", type=int, default=0, help="index of the level (0: the first, the surface)")
    p.add_argument("--every", type=int, default=5, help="an arrow at every N-th point in each direction")
    p.add_argument("--title", default=None)
    a = p.parse_args(argv)
    with netCDF4.Dataset(a.result) as ds:
        d = ds["geopotential_anomaly"]
        index = (0,) * (d.ndim - 3) + (a.level,)
        dh = np.ma.masked_invalid(d[index].astype(float)) / DYNAMIC_METRE
        lat, lon = horizontal(ds, "geopotential_anomaly")
        reference = getattr(d, "reference_depth", None)
        uv = None
        if "u" in ds.variables and "v" in ds.variables:
            uv = (np.ma.masked_invalid(ds["u"][index].astype(float)),
                  np.ma.masked_invalid(ds["v"][index].astype(float)))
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

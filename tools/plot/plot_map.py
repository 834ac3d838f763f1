#!/usr/bin/python3
"""Draws maps of dynamic topography and surface geostrophic currents from a pycnova NetCDF result.

    /usr/bin/python3 tools/plot/plot_map.py RESULT -o map.png [--level 0] [--every 5] [--source TEXT]
    PYTHONPATH=build/python /usr/bin/python3 tools/plot/plot_map.py --python INPUT -o map.png
        [--reference-depth 1000] [--var salinity=SALT,temperature=TEMP] [--equator beta]

RESULT is pycnova-batch's NetCDF result of a latitude-longitude grid computed with
--reference-depth (and --velocities for the currents). The upper map is the geopotential anomaly
of the level (the surface by default) in dynamic metres (10 m2/s2): colours clipped to the ocean's
2nd to 98th percentiles, labelled contours every 0.1 dyn m, the currents as arrows on every
--every-th point along the contours (each arrow's direction is (u / cos(lat), v) in the map's
degrees, its length proportional to the speed, the 95th percentile of the speeds one sampling step
long), land grey and the columns shallower than the reference hatched apart from it. The lower map
is the speed. The caption says where the currents have no value (the equator, the poles). Only
matplotlib and numpy (and python3-netcdf4 to read), offline.

With --python the same figure is drawn from the Python path instead: INPUT (a NetCDF grid) opened
with xarray, pycnova.xarray.profile with reference_depth and skipna, then pycnova.xarray.grid_velocity;
the pycnova package must be importable. The tests hold the two paths to the same bits.
"""
import argparse
import sys
import textwrap
from pathlib import Path
from typing import NamedTuple

import matplotlib

matplotlib.use("Agg")
import matplotlib.figure  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402
from matplotlib.ticker import FuncFormatter, MultipleLocator  # noqa: E402

DYNAMIC_METRE = 10.0     # m2/s2
CONTOUR_STEP = 0.1       # [dyn m] between contours
CLIP_PERCENTILES = (2.0, 98.0)
ARROW_PERCENTILE = 95.0  # the speed whose arrow spans one sampling step
LONGEST = 2.0            # [sampling steps] the longest arrow; faster currents are drawn this long, red
CAPPED = "#c0392b"
EQUATOR_BAND, BETA_BAND = 2.0, 4.0  # [deg] the library's bands (pycnova/grid_velocity.hpp)
LAND, SHALLOW, NO_CURRENT = "0.62", "#c9dcec", "white"
# What may be drawn on the map, by gid, so that tests find each part.
FIELD_GID, CONTOURS_GID, ARROWS_GID, SHALLOW_GID, SPEED_GID = "field", "contours", "arrows", "shallow", "speed"


def horizontal(ds, name):
    """The coordinate variables of latitude and longitude of `name`'s last two dimensions."""
    dims = ds[name].dimensions
    return np.asarray(ds[dims[-2]][:], float), np.asarray(ds[dims[-1]][:], float)


def from_result(path, level):
    """The fields of pycnova-batch's result, as a dict for draw()."""
    import netCDF4
    with netCDF4.Dataset(path) as ds:
        d = ds["geopotential_anomaly"]
        index = (0,) * (d.ndim - 3) + (level,)
        dh = np.ma.masked_invalid(d[index].astype(float)) / DYNAMIC_METRE
        ocean = ~np.ma.getmaskarray(np.ma.masked_invalid(ds["density"][index].astype(float)))
        lat, lon = horizontal(ds, "geopotential_anomaly")
        reference = getattr(d, "reference_depth", None)
        uv, equator = None, "f-plane"
        if "u" in ds.variables and "v" in ds.variables:
            uv = (np.ma.masked_invalid(ds["u"][index].astype(float)),
                  np.ma.masked_invalid(ds["v"][index].astype(float)))
            equator = "beta" if "beta-plane" in getattr(ds["u"], "comment", "") else "f-plane"
    return dict(dh=dh, lat=lat, lon=lon, uv=uv, reference=reference, ocean=ocean, equator=equator,
                name=Path(path).name.split(".")[0])


def python_path(path, reference_depth, names, equator="f-plane"):
    """The Python package's profile and grid velocity of a NetCDF grid, as an xarray Dataset."""
    import xarray
    import pycnova.xarray
    ds = xarray.open_dataset(path)
    result = pycnova.xarray.profile(ds, variables=names or None, reference_depth=reference_depth, skipna=True)
    return result.merge(pycnova.xarray.grid_velocity(result, equator=equator))


def from_python(path, level, reference_depth, names, equator="f-plane"):
    result = python_path(path, reference_depth, names, equator)
    d = result["geopotential_anomaly"]
    dims = [x for x in d.dims if x in result["u"].dims]
    index = {dim: 0 for dim in dims[:-3]}
    index[dims[-3]] = level
    dh = np.ma.masked_invalid(d.isel(index).values.astype(float)) / DYNAMIC_METRE
    ocean = np.isfinite(result["density"].isel(index).values)
    lat, lon = (np.asarray(result[x].values, float) for x in dims[-2:])
    uv = tuple(np.ma.masked_invalid(result[n].isel(index).values.astype(float)) for n in ("u", "v"))
    return dict(dh=dh, lat=lat, lon=lon, uv=uv, reference=reference_depth, ocean=ocean, equator=equator,
                name=Path(path).name.split(".")[0])


def contour_levels(dh, step=CONTOUR_STEP):
    """Every `step` dynamic metres over the field's range, on multiples of the step."""
    low, high = np.floor(dh.min() / step), np.ceil(dh.max() / step)
    return np.arange(low, high + 1) * step


def colour_limits(dh):
    """The ocean's 2nd and 98th percentiles: a few marginal seas would stretch the scale."""
    return tuple(float(x) for x in np.percentile(dh.compressed(), CLIP_PERCENTILES))


def longitude_text(x, _=None):
    """A longitude taken modulo 360, as 30°E, 150°W, 0° or 180°."""
    x = ((x + 180.0) % 360.0) - 180.0
    if np.isclose(abs(x), 180.0) or np.isclose(x, 0.0):
        return f"{abs(x):.0f}°"
    return f"{abs(x):g}°{'E' if x > 0 else 'W'}"


def latitude_text(y, _=None):
    return "0°" if np.isclose(y, 0.0) else f"{abs(y):g}°{'N' if y > 0 else 'S'}"


def along_the_map(u, v, lat):
    """Each current as an arrow on the latitude-longitude map: the direction of (u / cos(lat), v)
    in degrees of longitude and latitude, which follows the contours of D, and the length of the
    speed [m/s]."""
    speed = np.hypot(u, v)
    angle = np.arctan2(v, u / np.cos(np.radians(lat))[:, None])
    return speed * np.cos(angle), speed * np.sin(angle)


def arrow_scale(speed, step):
    """Metres per second per degree of the map: the 95th percentile of `speed` spans `step` degrees."""
    return float(np.percentile(np.ma.masked_invalid(speed).compressed(), ARROW_PERCENTILE)) / step


def key_speed(scale, step):
    """A round speed near the one an arrow of a sampling step shows, for the key [m/s]."""
    target = scale * step
    candidates = np.array([0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0])
    return float(candidates[np.argmin(np.abs(np.log(candidates / target)))])


def caption(fields, every, step, fastest):
    reference = fields["reference"]
    where = (f"within {BETA_BAND:g}° of the equator u is the beta-plane blend, v none within {EQUATOR_BAND:g}°"
             if fields["equator"] == "beta" else
             f"none within {EQUATOR_BAND:g}° of the equator, where the Coriolis parameter is too small (beside "
             "the band it is still small, and the speeds large)")
    return (f"Geostrophic currents from the gradient of D on the sphere: {where}; none at the poles. "
            f"Arrows at every {every}th point ({step:g}°), centred on it, along the contours, length proportional "
            f"to speed (the 95th percentile one step long); red: faster than {fastest:.2f} m/s, drawn as long as that. "
            f"Pale blue: ocean shallower than the reference{f' ({reference:g} m)' if reference is not None else ''}"
            ", without D.")


class Map(NamedTuple):
    """The figure and the parts of it that carry the data."""
    figure: matplotlib.figure.Figure
    field: object      # the dynamic height's colours (QuadMesh)
    contours: object   # its contours (ContourSet)
    arrows: object     # the currents (Quiver), or None
    speed: object      # the speed's colours (QuadMesh), or None


def draw(fields, every=5, source=None):
    """The Map: the dynamic height with contours and arrows above, the speed below."""
    dh, lat, lon, uv = fields["dh"], fields["lat"], fields["lon"], fields["uv"]
    reference = fields["reference"]
    shallow = fields["ocean"] & np.ma.getmaskarray(dh)
    fig, axes = plt.subplots(2 if uv is not None else 1, 1, figsize=(11, 10.6 if uv is not None else 5.8),
                             layout="constrained", squeeze=False)
    axes = axes[:, 0]
    low, high = colour_limits(dh)
    for ax in axes:
        ax.set_facecolor(LAND)
        ax.pcolormesh(lon, lat, np.ma.masked_where(~shallow, shallow.astype(float)), shading="nearest",
                      cmap=matplotlib.colors.ListedColormap([SHALLOW]), gid=SHALLOW_GID)
        ax.set(xlim=(lon.min() - 0.5, lon.max() + 0.5), ylim=(max(lat.min() - 0.5, -90), min(lat.max() + 0.5, 90)))
        ax.set_aspect("equal")
        ax.xaxis.set_major_locator(MultipleLocator(30))
        ax.yaxis.set_major_locator(MultipleLocator(30))
        ax.xaxis.set_major_formatter(FuncFormatter(longitude_text))
        ax.yaxis.set_major_formatter(FuncFormatter(latitude_text))
        ax.tick_params(labelsize=8)

    ax = axes[0]
    mesh = ax.pcolormesh(lon, lat, dh, shading="nearest", cmap="viridis", vmin=low, vmax=high, gid=FIELD_GID)
    fig.colorbar(mesh, ax=ax, extend="both", shrink=0.9,
                 label=f"dynamic height [dyn m], contours every {CONTOUR_STEP:g}")
    lines = ax.contour(lon, lat, dh, levels=contour_levels(dh), colors="black", linewidths=0.4, alpha=0.7)
    for collection in lines.collections:
        collection.set_gid(CONTOURS_GID)
    ax.clabel(lines, lines.levels[::2], fmt="%.1f", fontsize=6.5, inline_spacing=1)
    name = source or fields["name"]
    what = "dynamic height of the sea surface" + (f" relative to {reference:g} m" if reference is not None else "")
    ax.set_title(f"{name}: {what}" + (" and its geostrophic currents" if uv is not None else ""),
                 fontsize=10, loc="left")
    handles = [Patch(facecolor=LAND, label="land"), Patch(facecolor=SHALLOW, label="shallower than the reference")]
    arrows = shown = None
    if uv is not None:
        k = slice(None, None, every)
        step = every * float(abs(lat[1] - lat[0]))
        u, v = uv[0][k, k], uv[1][k, k]
        east, north = along_the_map(u, v, lat[k])
        scale = arrow_scale(np.hypot(u, v), step)
        # A few currents by coasts or beside the equatorial band are several times the 95th
        # percentile; their arrows would cross the land, so they are drawn LONGEST steps long, red.
        speed = np.ma.hypot(east, north)
        longest = LONGEST * step * scale
        capped = np.ma.filled(speed > longest, False)
        shrink = np.where(capped, longest / np.ma.filled(speed, 1.0), 1.0)
        east, north = east * shrink, north * shrink
        tint = np.where(capped, CAPPED, "black").ravel()
        arrows = ax.quiver(lon[k], lat[k], east, north, angles="xy", scale_units="xy", scale=scale,
                           pivot="middle", width=0.0016, headwidth=3.5, color=tint, gid=ARROWS_GID)
        key = key_speed(scale, step)
        ax.quiverkey(arrows, 0.985, 1.03, key, f"{key:g} m/s", labelpos="W", coordinates="axes",
                     fontproperties={"size": 8})
        speed = np.ma.masked_invalid(np.hypot(uv[0], uv[1])) * 100.0
        top = float(np.percentile(speed.compressed(), CLIP_PERCENTILES[1]))
        # Ocean without a current (the equatorial band, the poles) apart from land and shallow water.
        no_current = ~np.ma.getmaskarray(dh) & np.ma.getmaskarray(speed)
        axes[1].pcolormesh(lon, lat, np.ma.masked_where(~no_current, no_current.astype(float)), shading="nearest",
                           cmap=matplotlib.colors.ListedColormap([NO_CURRENT]))
        shown = axes[1].pcolormesh(lon, lat, speed, shading="nearest", cmap="magma_r", vmin=0.0, vmax=top,
                                   gid=SPEED_GID)
        fig.colorbar(shown, ax=axes[1], extend="max", shrink=0.9, label="speed [cm/s]")
        axes[1].set_title(f"{name}: speed of the surface geostrophic currents"
                          + (f" relative to {reference:g} m" if reference is not None else ""), fontsize=10,
                          loc="left")
        axes[1].legend(handles=handles + [Patch(facecolor=NO_CURRENT, edgecolor="0.4", label="no current")],
                       loc="lower left", fontsize=7, framealpha=0.9)
        axes[-1].set_xlabel("\n".join(textwrap.wrap(caption(fields, every, step, longest), 190)), fontsize=7.5, loc="left")
    axes[0].legend(handles=handles, loc="lower left", fontsize=7, framealpha=0.9)
    return Map(fig, mesh, lines, arrows, shown)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("result")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("--level", type=int, default=0, help="index of the level (0: the first, the surface)")
    p.add_argument("--every", type=int, default=5, help="an arrow at every N-th point in each direction")
    p.add_argument("--source", default=None, help="the data's name in the titles (default: the file's)")
    p.add_argument("--python", action="store_true", help="RESULT is the input, computed by the Python package")
    p.add_argument("--reference-depth", type=float, default=1000.0, help="with --python")
    p.add_argument("--var", action="append", default=[], help="with --python: depth=,salinity=,temperature=")
    p.add_argument("--equator", default="f-plane", help="with --python: f-plane or beta")
    a = p.parse_args(argv)
    if a.python:
        names = dict(item.split("=", 1) for text in a.var for item in text.split(","))
        fields = from_python(a.result, a.level, a.reference_depth, names, a.equator)
    else:
        fields = from_result(a.result, a.level)
    fig = draw(fields, a.every, a.source).figure
    fig.savefig(a.output, dpi=110, metadata={"Software": None})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Draws the Pacific's surface zonal currents near the equator on the f-plane and with the
beta-plane blend, from two pycnova-batch results of one grid, beside where the published mean
surface currents flow.

    /usr/bin/python3 tools/plot/plot_equator.py F_PLANE_RESULT BETA_RESULT -o equator.png
        [--west 190] [--east 250] [--source TEXT]

F_PLANE_RESULT is pycnova-batch's NetCDF result with --velocities, BETA_RESULT the same with
--equator beta. Above, the two maps of u over the tropical Pacific; below, u averaged over the
longitudes from --west to --east (degrees east; 170 W to 110 W by default) against latitude, with
the bands of the two rules shaded and the mean surface currents of the central Pacific marked
where the drifter and altimeter climatologies place them: the South Equatorial Current westward
from about 4 S to 3 N, on and beside the equator, and the North Equatorial Countercurrent eastward
from about 4 N to 9 N. It prints the averaged u at each latitude within 10 degrees. Only
matplotlib, numpy and python3-netcdf4, offline.
"""
import argparse
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import netCDF4  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib import colors  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))
from plot_map import BETA_BAND, EQUATOR_BAND, latitude_text, longitude_text  # noqa: E402

CM_PER_M = 100.0
REGION = (-20.0, 20.0, 120.0, 290.0)  # south, north, west, east [deg]
# Where the mean surface currents of the central Pacific flow: name, southern and northern edge
# [deg N], the sign of u.
PUBLISHED = (
    ("South Equatorial Current", -4.0, 3.0, -1),
    ("North Equatorial Countercurrent", 4.0, 9.0, +1),
)


def read(path):
    """(lat, lon, u at the first level [m/s] with NaN where there is none, the u's comment)."""
    with netCDF4.Dataset(path) as ds:
        u = ds["u"]
        dims = u.dimensions
        lat, lon = np.asarray(ds[dims[-2]][:], float), np.asarray(ds[dims[-1]][:], float)
        index = (0,) * (u.ndim - 2)
        return lat, lon, np.ma.filled(u[index].astype(float), np.nan), getattr(u, "comment", "")


def zonal_mean(lat, lon, u, west, east):
    """u averaged over the longitudes from `west` to `east` at each latitude, NaN where none has one."""
    inside = (lon % 360.0 >= west) & (lon % 360.0 <= east)
    part = u[:, inside]
    counts = np.isfinite(part).sum(axis=1)
    with np.errstate(invalid="ignore"):
        return np.where(counts > 0, np.nansum(part, axis=1) / np.maximum(counts, 1), np.nan)


def draw(f_plane, beta, west, east, source):
    lat, lon, u_f, _ = f_plane
    _, _, u_b, comment = beta
    if "beta-plane" not in comment:
        raise ValueError("the second result's u is not the beta-plane blend (pycnova-batch --equator beta)")
    fig = plt.figure(figsize=(11, 10), layout="constrained")
    grid = fig.add_gridspec(3, 1, height_ratios=(1.0, 1.0, 1.25))
    south, north, w, e = REGION
    rows = (lat >= south) & (lat <= north)
    columns = (lon >= w) & (lon <= e)
    top = 60.0
    norm = colors.BoundaryNorm(np.arange(-top, top + 1, 10.0), 256, extend="both")
    mesh = None
    for k, (u, rule) in enumerate(((u_f, f"f-plane: none within {EQUATOR_BAND:g}° of the equator"),
                                   (u_b, f"beta-plane blend within {BETA_BAND:g}° of the equator"))):
        ax = fig.add_subplot(grid[k])
        ax.set_facecolor("0.62")
        shown = np.ma.masked_invalid(u[np.ix_(rows, columns)] * CM_PER_M)
        mesh = ax.pcolormesh(lon[columns], lat[rows], shown, shading="nearest", cmap="RdBu_r", norm=norm)
        for x in (west, east):
            ax.axvline(x, color="black", linestyle="--", linewidth=0.8)
        ax.set_aspect("equal")
        ax.set_title(f"({'ab'[k]}) surface zonal current u, {rule}", fontsize=10, loc="left")
        ax.xaxis.set_major_formatter(plt.FuncFormatter(longitude_text))
        ax.yaxis.set_major_formatter(plt.FuncFormatter(latitude_text))
        ax.set_yticks([-20, -10, 0, 10, 20])
        ax.tick_params(labelsize=8)
    fig.colorbar(mesh, ax=fig.axes[:2], shrink=0.9, label="u [cm/s], eastward positive; grey: land or none")

    ax = fig.add_subplot(grid[2])
    mean_f, mean_b = (zonal_mean(lat, lon, u, west, east) * CM_PER_M for u in (u_f, u_b))
    near = np.abs(lat) <= 12.0
    ax.axvspan(-BETA_BAND, BETA_BAND, color="0.93", label=f"beta-plane blend (|lat| < {BETA_BAND:g}°)")
    ax.axvspan(-EQUATOR_BAND, EQUATOR_BAND, color="0.85", label=f"no f-plane u (|lat| < {EQUATOR_BAND:g}°)")
    ax.axhline(0.0, color="black", linewidth=0.6)
    ax.plot(lat[near], mean_f[near], "o", color="tab:blue", markersize=4, label="f-plane")
    ax.plot(lat[near], mean_b[near], "-", color="tab:red", linewidth=1.6, label="with the beta-plane")
    low, high = np.nanmin(mean_b[near]), np.nanmax(mean_b[near])
    for k, (name, a, b, sign) in enumerate(PUBLISHED):
        y = (low - 4.0 - 3.0 * k) if sign < 0 else (high + 4.0)
        ax.annotate("", xy=(b if sign > 0 else a, y), xytext=(a if sign > 0 else b, y),
                    arrowprops={"arrowstyle": "->", "color": "0.25", "lw": 1.2})
        ax.text((a + b) / 2, y + 0.8, f"{name}, {'eastward' if sign > 0 else 'westward'}", ha="center",
                va="bottom", fontsize=7.5, color="0.25")
    ax.set_ylim(low - 12.0, high + 9.0)
    ax.set_xlim(-12.0, 12.0)
    ax.xaxis.set_major_formatter(plt.FuncFormatter(latitude_text))
    ax.set_xlabel("latitude")
    ax.set_ylabel("u [cm/s], eastward positive")
    ax.set_title(f"(c) u averaged from {longitude_text(west)} to {longitude_text(east)} (dashed in (a), (b)); "
                 "arrows: where the published mean surface currents flow", fontsize=10, loc="left")
    ax.legend(loc="lower right", fontsize=7.5, framealpha=0.9)
    ax.grid(True, color="0.9", linewidth=0.5)
    fig.suptitle(f"{source}: surface geostrophic currents of the tropical Pacific relative to 1000 m", fontsize=11)
    return fig, mean_f, mean_b


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("f_plane")
    p.add_argument("beta")
    p.add_argument("-o", "--output", required=True)
    p.add_argument("--west", type=float, default=190.0, help="the averaged longitudes' western edge [deg E]")
    p.add_argument("--east", type=float, default=250.0, help="their eastern edge [deg E]")
    p.add_argument("--source", default="Levitus (1982) annual climatology")
    a = p.parse_args(argv)
    try:
        f_plane, beta = read(a.f_plane), read(a.beta)
        fig, mean_f, mean_b = draw(f_plane, beta, a.west, a.east, a.source)
        fig.savefig(a.output, dpi=110, metadata={"Software": None})
    except (OSError, KeyError, ValueError) as error:
        print(f"plot_equator.py: {error}", file=sys.stderr)
        return 1
    lat = f_plane[0]
    print(f"u averaged from {longitude_text(a.west)} to {longitude_text(a.east)} [cm/s]")
    print("latitude   f-plane   beta-plane")
    for i in np.flatnonzero(np.abs(lat) <= 10.0):
        f = "     -" if np.isnan(mean_f[i]) else f"{mean_f[i]:+6.1f}"
        print(f"{latitude_text(lat[i]):>8}   {f:>7}   {mean_b[i]:+10.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

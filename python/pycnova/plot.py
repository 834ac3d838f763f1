"""Pictures of sections with matplotlib, on any machine: the figures are drawn with the Agg canvas,
never a window, so no display is needed.

    fig = pycnova.plot.section(depth, salinity, temperature, latitude, longitude, max_depth=1500)
    fig.savefig("section.png", dpi=120)
"""
from __future__ import annotations

import math
from typing import NamedTuple, Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike
from matplotlib import colors
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import FuncFormatter, MaxNLocator

import pycnova

__all__ = ["FIELDS", "Field", "draw_section", "label_format", "section"]


class Field(NamedTuple):
    """A quantity the upper panel can show: its label and the factor from its unit to the label's."""
    label: str
    factor: float = 1.0


# What the upper panel can show: temperature and the Profile's fields.
FIELDS = {
    "temperature": Field("in-situ temperature [°C]"),
    "specific_volume_anomaly": Field("specific-volume anomaly [10⁻⁸ m³/kg]", 1e8),
    "density": Field("in-situ density [kg/m³]"),
    "geopotential_anomaly": Field("geopotential anomaly relative to the last level [m²/s²]"),
}
STATIONS_GID = "stations"        # the station markers along the top, one point per station
VELOCITY_GID = "velocity"        # each pair's block of velocity between its two stations
FIELD_GID = "field"              # the upper panel's filled contours
INSET_GID = "positions"          # the inset map of the stations
CM_PER_M = 100.0
COMPASS = ("northward", "north-eastward", "eastward", "south-eastward", "southward", "south-westward",
           "westward", "north-westward")


def label_format(step: float) -> str:
    """The format that writes levels `step` apart each with its own digits: as many decimals as the
    step needs (0.4 -> "%.1f", 0.25 -> "%.2f", 5 -> "%.0f")."""
    for decimals in range(0, 10):
        if math.isclose(round(step, decimals), step, rel_tol=1e-9, abs_tol=0.0):
            return f"%.{decimals}f"
    return "%g"


def positive_direction(latitude: Sequence[float], longitude: Sequence[float]) -> str:
    """Where positive velocity points: to the left of the section from its first station to its last,
    named by the nearest of eight compass points."""
    lat1, lat2 = np.radians(latitude[0]), np.radians(latitude[-1])
    dlon = np.radians(((longitude[-1] - longitude[0] + 180.0) % 360.0) - 180.0)
    bearing = np.degrees(np.arctan2(np.sin(dlon) * np.cos(lat2),
                                    np.cos(lat1) * np.sin(lat2) - np.sin(lat1) * np.cos(lat2) * np.cos(dlon)))
    left = (bearing - 90.0) % 360.0
    return COMPASS[int(((left + 22.5) % 360.0) // 45.0)]


def _reference_text(velocity_depth: np.ndarray, velocity: np.ndarray) -> str:
    """The level the velocities are relative to: each pair's deepest depth with a velocity."""
    deepest = [float(np.nanmax(np.where(np.isnan(v), np.nan, z))) for z, v in zip(velocity_depth, velocity)
               if np.isfinite(v).any()]
    if not deepest:
        return ""
    low, high = min(deepest), max(deepest)
    if low == high:
        return f"relative to {low:g} m"
    return f"relative to each pair's deepest common depth, {low:g}–{high:g} m"


def _edges(z: np.ndarray) -> np.ndarray:
    """Cell edges around depths: halfway between neighbours, the first and last at the depths."""
    mid = (z[1:] + z[:-1]) / 2.0
    return np.concatenate([z[:1], mid, z[-1:]])


def section(depth: ArrayLike, salinity: ArrayLike, temperature: ArrayLike, latitude: ArrayLike,
            longitude: ArrayLike, field: str = "temperature", *, names: Optional[Sequence[str]] = None,
            max_depth: Optional[float] = None, title: Optional[str] = None, levels: int = 16,
            velocity_levels: Union[int, ArrayLike, None] = None,
            figsize: tuple[float, float] = (9.0, 7.5)) -> Figure:
    """A section as a matplotlib Figure.

    Parameters
    ----------
    depth, salinity, temperature, latitude, longitude : array_like
        The stations, as pycnova.geostrophic_velocity takes them.
    field : str, optional
        What the upper panel shows: "temperature" (the default), "specific_volume_anomaly",
        "density" or "geopotential_anomaly".
    names : sequence of str, optional
        The stations' names on their markers; 1, 2, ... by default.
    max_depth : float, optional
        The deepest depth shown [m]; the deepest of the casts by default.
    title : str, optional
        The figure's title; by default the number of stations.
    levels : int, optional
        About how many colour levels the upper panel has.
    velocity_levels : int or array_like, optional
        The velocity's colour levels [m/s], or about how many; about 10 by default, symmetric about 0.
    figsize : (float, float), optional
        The figure's size [inches].

    Returns
    -------
    matplotlib.figure.Figure
        Two panels against the distance along the section [km] and depth [m, downward]: above,
        `field` as filled contours with labelled lines, each station's marker and name at the top and
        an inset map of the stations' positions; below, the geostrophic velocity of each pair in
        cm/s as a block from one of its stations to the other, since a pair has one velocity per
        depth, on a diverging scale centred on 0, its colour bar naming the reference level and the
        positive direction. Save it with fig.savefig(path).
    """
    if field not in FIELDS:
        raise ValueError(f"field must be one of {', '.join(FIELDS)}, not {field!r}")
    result = pycnova.geostrophic_velocity(depth, salinity, temperature, latitude, longitude)
    s = np.asarray(salinity, dtype=np.float64)
    t = np.asarray(temperature, dtype=np.float64)
    zz = np.broadcast_to(np.asarray(depth, dtype=np.float64), s.shape)
    # Each station on its own levels, NaN-padded ones left out, as the velocity takes them.
    values = np.full(s.shape, np.nan)
    for i in range(s.shape[0]):
        good = ~np.isnan(zz[i])
        if field == "temperature":
            values[i, good] = t[i][good]
        else:
            values[i, good] = getattr(pycnova.profile(zz[i][good], s[i][good], t[i][good]), field)
    x_station = np.concatenate([[0.0], np.cumsum(np.asarray(result.distance))]) / 1000.0
    return draw_section(x_station, zz, values, np.asarray(result.along) / 1000.0, result.depth, result.velocity,
                        field=field, names=names, latitude=latitude, longitude=longitude, max_depth=max_depth,
                        title=title, levels=levels, velocity_levels=velocity_levels, figsize=figsize)


def draw_section(station_distance: ArrayLike, depth: ArrayLike, values: ArrayLike, pair_distance: ArrayLike,
                 velocity_depth: ArrayLike, velocity: ArrayLike, field: str = "temperature", *,
                 names: Optional[Sequence[str]] = None, latitude: Optional[ArrayLike] = None,
                 longitude: Optional[ArrayLike] = None, max_depth: Optional[float] = None,
                 title: Optional[str] = None, levels: int = 16,
                 velocity_levels: Union[int, ArrayLike, None] = None,
                 figsize: tuple[float, float] = (9.0, 7.5)) -> Figure:
    """The picture of section() from quantities already computed, such as pycnova-batch's results of
    a cruise (tools/plot/plot_section.py --cruise).

    Parameters
    ----------
    station_distance : array_like
        Each station's distance along the section [km], (stations,).
    depth, values : array_like
        Each station's levels [m] and `field` at them, (stations, levels), NaN-padded; a level whose
        value is NaN is left blank.
    pair_distance : array_like
        Each pair's mid-distance along the section [km], (pairs,).
    velocity_depth, velocity : array_like
        Each pair's depths [m] and geostrophic velocity at them [m/s], (pairs, levels), NaN-padded;
        each pair's deepest depth with a velocity is its reference.
    latitude, longitude : array_like, optional
        The stations' positions [deg N, deg E]: with them, the inset map and the positive direction
        as a compass point.
    field, names, max_depth, title, levels, velocity_levels, figsize
        As for section().
    """
    if field not in FIELDS:
        raise ValueError(f"field must be one of {', '.join(FIELDS)}, not {field!r}")
    shown_field = FIELDS[field]
    x_station = np.asarray(station_distance, dtype=np.float64)
    zz = np.asarray(depth, dtype=np.float64)
    given = np.asarray(values, dtype=np.float64) * shown_field.factor
    names = [str(k + 1) for k in range(len(x_station))] if names is None else [str(n) for n in names]
    if len(names) != len(x_station):
        raise ValueError(f"names must have one name for each of the {len(x_station)} stations")
    # The filled contours on every depth of any station, each station's field taken linearly in depth
    # between its own levels and blank beyond them, so that stations on different levels (or with
    # different counts of them) meet at the same depths.
    grid = np.unique(zz[~np.isnan(zz)])
    shown_values = np.full((zz.shape[0], grid.size), np.nan)
    for i in range(zz.shape[0]):
        good = ~np.isnan(zz[i]) & ~np.isnan(given[i])
        if good.any():
            shown_values[i] = np.interp(grid, zz[i][good], given[i][good], left=np.nan, right=np.nan)
    values = np.ma.masked_invalid(shown_values)
    x_grid = np.broadcast_to(x_station[:, np.newaxis], values.shape)
    depth = np.broadcast_to(grid, values.shape)

    bottom = max_depth if max_depth is not None else float(np.nanmax(zz))
    # Colours over the depths shown, not the whole cast.
    shown = values[depth <= bottom]
    colour_levels = MaxNLocator(levels).tick_values(float(shown.min()), float(shown.max()))

    fig = Figure(figsize=figsize, layout="constrained")
    FigureCanvasAgg(fig)
    top, low = fig.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": (1.0, 1.0)})
    filled = top.contourf(x_grid, depth, values, levels=colour_levels, cmap="viridis", extend="both")
    for collection in filled.collections:
        collection.set_gid(FIELD_GID)
    bar = fig.colorbar(filled, ax=top, label=shown_field.label)
    step = float(colour_levels[1] - colour_levels[0])
    bar.formatter = FuncFormatter(lambda x, _: label_format(step) % x)
    lines = top.contour(x_grid, depth, values, levels=colour_levels[::2], colors="black", linewidths=0.5,
                        alpha=0.6)
    top.clabel(lines, fmt=label_format(2 * step), fontsize=7)
    top.plot(x_station, np.zeros_like(x_station), "v", color="black", markersize=7, clip_on=False,
             gid=STATIONS_GID, label="stations")
    for x, name in zip(x_station, names):
        top.annotate(name, (x, 0.0), xytext=(0, 9), textcoords="offset points", ha="center", va="bottom",
                     fontsize=8, annotation_clip=False, gid=STATIONS_GID)
    top.set_ylabel("depth [m]")

    # Each pair's velocity is one column of values between its two stations: a block spanning them.
    velocity = np.asarray(velocity, dtype=np.float64) * CM_PER_M
    velocity_depth = np.asarray(velocity_depth, dtype=np.float64)
    within = np.where(velocity_depth <= bottom, np.abs(velocity), np.nan)
    largest = float(np.nanmax(within)) if np.isfinite(within).any() else 1.0
    if velocity_levels is None or np.ndim(velocity_levels) == 0:
        # Bins centred on multiples of a round step, the middle one on 0: what is within half a step
        # of no current (noise between casts of the same water) is white.
        count = 10 if velocity_levels is None else int(velocity_levels)
        ticks = MaxNLocator(max(count // 2, 1), steps=[1, 2, 2.5, 5, 10]).tick_values(0.0, largest)
        velocity_step = float(ticks[1] - ticks[0])
        m = max(math.ceil(largest / velocity_step - 0.5), 1)
        edges = velocity_step * (np.arange(-m - 1, m + 1) + 0.5)
        ticks = velocity_step * np.arange(-m, m + 1)
    else:
        edges = np.asarray(velocity_levels, dtype=np.float64) * CM_PER_M
        ticks = edges
        velocity_step = float(np.min(np.diff(edges)))
    cmap = colors.LinearSegmentedColormap.from_list("velocity", ["#2166ac", "#f7f7f7", "#b2182b"])
    norm = colors.BoundaryNorm(edges, cmap.N, extend="both")
    mesh = None
    for k in range(len(x_station) - 1):
        good = ~np.isnan(velocity_depth[k]) & ~np.isnan(velocity[k])
        if not good.any():
            continue
        z = velocity_depth[k][good]
        mesh = low.pcolormesh(x_station[k:k + 2], _edges(z), velocity[k][good][:, np.newaxis], cmap=cmap,
                              norm=norm, gid=VELOCITY_GID, edgecolors="face", linewidth=0.0)
    for x in x_station:
        low.axvline(x, color="0.3", linewidth=0.6)
    direction = (f"positive {positive_direction(np.asarray(latitude, float), np.asarray(longitude, float))}, "
                 if latitude is not None and longitude is not None else "positive ")
    reference = _reference_text(velocity_depth, velocity)
    label = f"geostrophic velocity [cm/s]\n{reference}\n{direction}to the left of the section"
    if mesh is not None:
        bar = fig.colorbar(mesh, ax=low, label=label, extend="both")
        bar.set_ticks(ticks, labels=[label_format(velocity_step) % x for x in ticks])
    low.set_ylabel("depth [m]")
    low.set_xlabel("distance along the section [km]")
    for ax in (top, low):
        ax.set_ylim(bottom, 0.0)  # depth downward
        ax.set_xlim(x_station[0], x_station[-1])

    if latitude is not None and longitude is not None:
        _inset_map(top, np.asarray(latitude, float), np.asarray(longitude, float), names)
    top.set_title(title if title is not None else f"a section of {len(x_station)} stations", fontsize=10, pad=22)
    return fig


def _inset_map(ax, latitude: np.ndarray, longitude: np.ndarray, names: Sequence[str]) -> None:
    """The stations' positions on a small map in the lower right corner of `ax`."""
    inset = ax.inset_axes([0.74, 0.04, 0.245, 0.42], gid=INSET_GID)
    lon = np.unwrap(np.radians(longitude))
    lon = np.degrees(lon)
    inset.plot(lon, latitude, "-", color="0.5", linewidth=0.8)
    inset.plot(lon, latitude, "v", color="black", markersize=4)
    for x, y, name in zip(lon, latitude, names):
        inset.annotate(name, (x, y), xytext=(0, 4), textcoords="offset points", ha="center", fontsize=6)
    pad_x = max(2.0, 0.15 * float(np.ptp(lon)))
    pad_y = max(2.0, 0.15 * float(np.ptp(latitude)))
    inset.set_xlim(lon.min() - pad_x, lon.max() + pad_x)
    inset.set_ylim(max(latitude.min() - pad_y, -90.0), min(latitude.max() + pad_y, 90.0))
    inset.set_aspect(1.0 / max(math.cos(math.radians(float(np.mean(latitude)))), 0.2), adjustable="datalim")
    inset.set_facecolor("white")
    inset.tick_params(labelsize=6, length=2, pad=1)
    inset.xaxis.set_major_formatter(FuncFormatter(_longitude_text))
    inset.yaxis.set_major_formatter(FuncFormatter(_latitude_text))
    inset.xaxis.set_major_locator(MaxNLocator(4))
    inset.yaxis.set_major_locator(MaxNLocator(3))
    inset.grid(True, color="0.88", linewidth=0.5)
    inset.set_title("positions", fontsize=6, pad=2)


def _longitude_text(x, _=None):
    x = ((x + 180.0) % 360.0) - 180.0
    if math.isclose(abs(x), 180.0) or abs(x) < 1e-9:
        return f"{abs(x):.0f}°"
    return f"{abs(x):.0f}°{'E' if x > 0 else 'W'}"


def _latitude_text(y, _=None):
    return "0°" if abs(y) < 1e-9 else f"{abs(y):.0f}°{'N' if y > 0 else 'S'}"

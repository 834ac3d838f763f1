"""Pictures of sections with matplotlib, on any machine: the figures are drawn with the Agg canvas,
never a window, so no display is needed.

    fig = pycnova.plot.section(depth, salinity, temperature, latitude, longitude, max_depth=1500)
    fig.savefig("section.png", dpi=120)
"""
from __future__ import annotations

from typing import Optional, Union

import numpy as np
from numpy.typing import ArrayLike
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator

import pycnova

__all__ = ["FIELDS", "draw_section", "section"]

# What the filled contours can show: the Profile field and its label.
FIELDS = {
    "density": ("density", "in-situ density [kg/m³]"),
    "geopotential_anomaly": ("geopotential_anomaly", "geopotential anomaly relative to the last level [m²/s²]"),
}
STATIONS_GID = "stations"        # the station markers along the top, one point per station
VELOCITY_GID = "velocity"        # the velocity contours between the stations
VELOCITY_LABEL = "geostrophic velocity [m/s], positive to the left of the section"


def section(depth: ArrayLike, salinity: ArrayLike, temperature: ArrayLike, latitude: ArrayLike,
            longitude: ArrayLike, field: str = "density", *, max_depth: Optional[float] = None,
            title: Optional[str] = None, levels: int = 16, velocity_levels: Union[int, ArrayLike, None] = None,
            figsize: tuple[float, float] = (9.0, 5.0)) -> Figure:
    """A section as a matplotlib Figure.

    Parameters
    ----------
    depth, salinity, temperature, latitude, longitude : array_like
        The stations, as pycnova.geostrophic_velocity takes them.
    field : str, optional
        What the filled contours show: "density" (the default) or "geopotential_anomaly".
    max_depth : float, optional
        The deepest depth shown [m]; the deepest of the casts by default.
    title : str, optional
        The figure's title; by default the number of stations and what the lines show.
    levels : int, optional
        About how many colour levels the filled contours have.
    velocity_levels : int or array_like, optional
        The velocity lines' count or values [m/s]; about 10 by default.
    figsize : (float, float), optional
        The figure's size [inches].

    Returns
    -------
    matplotlib.figure.Figure
        `field` as filled contours against the distance along the section [km] and depth [m,
        downward]; the geostrophic velocity between the stations as labelled contour lines at the
        pairs' mid-distances (solid positive, dashed negative), the first and the last pair's
        reaching the end stations so that a single pair has lines too; a marker at the top for each
        station. Save it with fig.savefig(path).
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
        values[i, good] = getattr(pycnova.profile(zz[i][good], s[i][good], t[i][good]), FIELDS[field][0])
    x_station = np.concatenate([[0.0], np.cumsum(np.asarray(result.distance))]) / 1000.0
    return draw_section(x_station, zz, values, np.asarray(result.along) / 1000.0, result.depth, result.velocity,
                        field=field, max_depth=max_depth, title=title, levels=levels,
                        velocity_levels=velocity_levels, figsize=figsize)


def draw_section(station_distance: ArrayLike, depth: ArrayLike, values: ArrayLike, pair_distance: ArrayLike,
                 velocity_depth: ArrayLike, velocity: ArrayLike, field: str = "density", *,
                 max_depth: Optional[float] = None, title: Optional[str] = None, levels: int = 16,
                 velocity_levels: Union[int, ArrayLike, None] = None,
                 figsize: tuple[float, float] = (9.0, 5.0)) -> Figure:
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
        Each pair's depths [m] and geostrophic velocity at them [m/s], (pairs, levels), NaN-padded.
    field, max_depth, title, levels, velocity_levels, figsize
        As for section().
    """
    if field not in FIELDS:
        raise ValueError(f"field must be one of {', '.join(FIELDS)}, not {field!r}")
    x_station = np.asarray(station_distance, dtype=np.float64)
    zz = np.asarray(depth, dtype=np.float64)
    given = np.asarray(values, dtype=np.float64)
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

    fig = Figure(figsize=figsize)
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    filled = ax.contourf(x_grid, depth, values, levels=colour_levels, cmap="viridis", extend="both")
    fig.colorbar(filled, ax=ax, label=FIELDS[field][1])

    # Each pair's velocity stands at its mid-distance; the first pair's also at the first station and
    # the last pair's at the last, so that the lines span the section and a single pair (two
    # stations) has lines as well, where the contours of mid-distances alone would need two pairs.
    along = np.asarray(pair_distance, dtype=np.float64)
    x_velocity = np.concatenate([x_station[:1], along, x_station[-1:]])
    velocity = np.ma.masked_invalid(np.asarray(velocity, dtype=np.float64))
    velocity = np.ma.concatenate([velocity[:1], velocity, velocity[-1:]])
    velocity_depth = np.asarray(velocity_depth, dtype=np.float64)
    v_depth = np.where(np.isnan(velocity_depth), np.nanmax(zz), velocity_depth)
    v_depth = np.concatenate([v_depth[:1], v_depth, v_depth[-1:]])
    lines = ax.contour(np.broadcast_to(x_velocity[:, np.newaxis], velocity.shape), v_depth, velocity,
                       levels=velocity_levels if velocity_levels is not None else 10, colors="white",
                       linewidths=0.9)
    for collection in lines.collections:
        collection.set_gid(VELOCITY_GID)
    ax.clabel(lines, fmt="%.2f", fontsize=7)
    ax.plot(x_station, np.zeros_like(x_station), "v", color="black", markersize=7, clip_on=False,
            gid=STATIONS_GID, label="stations")
    ax.set_ylim(bottom, 0.0)  # depth downward
    ax.set_xlim(x_station[0], x_station[-1])
    ax.set_xlabel("distance along the section [km]")
    ax.set_ylabel("depth [m]")
    ax.set_title(title if title is not None else f"{len(x_station)} stations; lines: {VELOCITY_LABEL}",
                 fontsize=10, pad=14)
    return fig

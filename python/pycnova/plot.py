"""Pictures of sections with matplotlib, on any machine: the figures are drawn with the Agg canvas,
never a window, so no display is needed.

    fig = pycnova.plot.section(depth, salinity, temperature, latitude, longitude, max_depth=1500)
    fig.savefig("section.png", dpi=120)
"""
import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import MaxNLocator

import pycnova

__all__ = ["FIELDS", "section"]

# What the filled contours can show: the Profile field and its label.
FIELDS = {
    "density": ("density", "in-situ density [kg/m³]"),
    "geopotential_anomaly": ("geopotential_anomaly", "geopotential anomaly relative to the last level [m²/s²]"),
}
STATIONS_GID = "stations"        # the station markers along the top, one point per station
VELOCITY_GID = "velocity"        # the velocity contours between the stations
VELOCITY_LABEL = "geostrophic velocity [m/s], positive to the left of the section"


def section(depth, salinity, temperature, latitude, longitude, field="density", *, max_depth=None, title=None,
            levels=16, velocity_levels=None, figsize=(9.0, 5.0)):
    """A section as a matplotlib Figure: `field` ("density" or "geopotential_anomaly") as filled
    contours against the distance along the section [km] and depth [m, downward], the geostrophic
    velocity between the stations as labelled contour lines at the pairs' mid-distances (solid
    positive, dashed negative), and a marker at the top for each station. The inputs are those of
    pycnova.geostrophic_velocity; max_depth cuts the depth axis. Save with fig.savefig(path)."""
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
    values = np.ma.masked_invalid(values)
    x_station = np.concatenate([[0.0], np.cumsum(np.asarray(result.distance))]) / 1000.0
    x_grid = np.broadcast_to(x_station[:, np.newaxis], s.shape)
    depth = np.where(np.isnan(zz), np.nanmax(zz), zz)

    bottom = max_depth if max_depth is not None else float(np.nanmax(zz))
    # Colours over the depths shown, not the whole cast.
    shown = values[depth <= bottom]
    colour_levels = MaxNLocator(levels).tick_values(float(shown.min()), float(shown.max()))

    fig = Figure(figsize=figsize)
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    filled = ax.contourf(x_grid, depth, values, levels=colour_levels, cmap="viridis", extend="both")
    fig.colorbar(filled, ax=ax, label=FIELDS[field][1])

    along = np.asarray(result.along) / 1000.0
    velocity = np.ma.masked_invalid(np.asarray(result.velocity, dtype=np.float64))
    if len(along) >= 2:
        v_depth = np.where(np.isnan(result.depth), np.nanmax(zz), result.depth)
        lines = ax.contour(np.broadcast_to(along[:, np.newaxis], velocity.shape), v_depth, velocity,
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

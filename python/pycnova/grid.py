"""Geostrophic velocity on a latitude x longitude grid, by pycnova's library: u eastward and v
northward at every level from the horizontal gradient of the geopotential anomaly on the sphere,
bit for bit the library's values (pycnova/grid_velocity.hpp has the formulas).

    result = pycnova.profile(depth, salinity, temperature, skipna=True, reference_depth=1000.0)
    cur = pycnova.grid_velocity(result.geopotential_anomaly[..., 0], latitude, longitude)  # the surface

Centred differences inside the grid, one-sided ones at its edges and beside a missing point, none
where both neighbours are missing; nothing within EQUATOR_BAND degrees of the equator, nor on a
row near a pole whose zonal step is under MIN_STEP_RATIO of its meridional one, unless equator="beta": then u within BETA_BAND degrees of it is the blend of the beta-plane's
-(1/beta) d2D/dy2 and the f-plane's (v stays missing in the band); a grid whose longitudes close evenly around the sphere is wrapped there. On Dask arrays the
result is lazy, computed block by block with a halo of one row of latitude; each block holds whole
rows of longitude.
"""
from __future__ import annotations

import functools
from typing import NamedTuple

import numpy as np
from numpy.typing import ArrayLike

from . import _lazy, _pycnova, _utilities

__all__ = ["BETA_BAND", "EQUATORS", "EQUATOR_BAND", "GridVelocity", "MIN_STEP_RATIO", "grid_velocity"]

EQUATOR_BAND: float = _pycnova.EQUATOR_BAND  # [deg] no velocity where |latitude| is less
MIN_STEP_RATIO: float = _pycnova.MIN_STEP_RATIO  # no velocity on a row whose zonal step is under this part
#                                                  of its meridional one (near a pole)
BETA_BAND: float = _pycnova.BETA_BAND        # [deg] with equator="beta", u blended where |latitude| is less
EQUATORS: tuple = _pycnova.EQUATORS          # the ways near the equator, the default first


class GridVelocity(NamedTuple):
    """The velocity of each point of the grid, arrays of the anomaly's shape."""
    u: np.ndarray  # eastward [m/s]
    v: np.ndarray  # northward [m/s]


def _coordinate(name: str, value: ArrayLike) -> np.ndarray:
    array = np.asarray(value)
    _utilities.require_real(name, array, value)
    if array.ndim != 1:
        raise ValueError(f"{name} must be 1-dimensional, not of shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _kernel(d: np.ndarray, lat: np.ndarray, lon: np.ndarray, wrap: bool,
            equator: str = EQUATORS[0]) -> tuple[np.ndarray, np.ndarray]:
    """The library over a block with latitude and longitude last."""
    return _pycnova.grid_velocity(np.ascontiguousarray(d, dtype=np.float64), lat, lon, wrap, equator)


def grid_velocity(geopotential_anomaly: ArrayLike, latitude: ArrayLike, longitude: ArrayLike, *,
                  lat_axis: int = -2, lon_axis: int = -1, wrap: bool = True,
                  equator: str = EQUATORS[0]) -> GridVelocity:
    """The geostrophic velocity of every level of a grid.

    Parameters
    ----------
    geopotential_anomaly : array_like
        The anomaly [m2/s2] over latitude and longitude (and any other dimensions: levels, times),
        NaN or masked where there is none (land, or a column without the reference).
    latitude, longitude : array_like
        1-d [deg N] and [deg E]: latitudes strictly increasing or decreasing from -90 to 90,
        longitudes strictly increasing, spanning less than 360 degrees.
    lat_axis, lon_axis : int, optional
        The axes of latitude and longitude in the anomaly, -2 and -1 by default.
    wrap : bool, optional
        Whether a grid that closes evenly around the sphere is wrapped at its first and last
        longitudes (True by default); False takes them as edges.
    equator : str, optional
        "f-plane" (the default): no velocity within EQUATOR_BAND degrees of the equator. "beta": u
        within BETA_BAND degrees of it blended from the beta-plane, -(1/beta) d2D/dy2, and the
        f-plane, by the weight cos(phi 90 / BETA_BAND)^2 of the beta-plane (pycnova/grid_velocity.hpp
        has the steps); v as with "f-plane".

    Returns
    -------
    GridVelocity
        u (eastward) and v (northward) [m/s], of the anomaly's shape; NaN where there is none, and
        masked there too when the anomaly is a masked array. With a Dask array, Dask arrays (masked
        where there is none in each block that comes masked).
    """
    lat, lon = _coordinate("latitude", latitude), _coordinate("longitude", longitude)
    wrap = _utilities.flag("wrap", wrap)
    if not isinstance(equator, str) or equator not in EQUATORS:
        raise ValueError(f"equator must be one of {', '.join(map(repr, EQUATORS))}, not {equator!r}")
    kernel = functools.partial(_kernel, equator=equator)
    lazy = _lazy.wanted((geopotential_anomaly,))
    masked = False
    if lazy:
        d = geopotential_anomaly
        _utilities.require_real("geopotential_anomaly", d, geopotential_anomaly)
    else:
        d, masked = _utilities.as_float64("geopotential_anomaly", geopotential_anomaly)
    if d.ndim < 2:
        raise ValueError("a grid needs latitude and longitude axes: the anomaly must have 2 dimensions at least")
    axes = []
    for name, axis in (("lat_axis", lat_axis), ("lon_axis", lon_axis)):
        if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)) or not -d.ndim <= axis < d.ndim:
            raise ValueError(f"{name} must be an axis of the anomaly's {d.ndim} dimensions, not {axis!r}")
        axes.append(int(axis) % d.ndim)
    if axes[0] == axes[1]:
        raise ValueError("lat_axis and lon_axis must be two different axes")
    if (d.shape[axes[0]], d.shape[axes[1]]) != (lat.size, lon.size):
        raise ValueError(f"latitude ({lat.size}) and longitude ({lon.size}) must have the lengths of the "
                         f"anomaly's axes {axes[0]} and {axes[1]} ({d.shape[axes[0]]}, {d.shape[axes[1]]})")
    if lazy:
        d = _lazy.moveaxes(d, axes)
        u, v = _lazy.grid_velocity(d, lat, lon, wrap, kernel)
        back = _lazy.moveaxes_back
    else:
        d = np.moveaxis(d, axes, [-2, -1])
        u, v = (_utilities.result(x, masked) for x in kernel(d, lat, lon, wrap))
        back = _moveaxes_back
    return GridVelocity(back(u, axes), back(v, axes))


def _moveaxes_back(array, axes):
    return np.moveaxis(array, [-2, -1], axes)

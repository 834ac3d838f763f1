"""Geostrophic velocity between the stations of a section, by pycnova's library: at every depth two
adjacent casts share, relative to the deepest they share, bit for bit the library's values.

    sec = pycnova.geostrophic_velocity(depth, salinity, temperature, latitude, longitude)
    sec.velocity[k]   # between stations k and k+1, on the depths of station k [m/s]

Positive velocity is to the left of the path from station k to station k+1, in both hemispheres
(f carries its sign); near the equator it grows without bound, and at a mid-latitude of 0 there is
none (GeostrophyError). The library's constants and formulas are in its header
pycnova/geostrophic.hpp: Earth's rotation 7.292115e-5 rad/s, a sphere of radius 6371000 m.
"""
from __future__ import annotations

from typing import NamedTuple

import numpy as np
from numpy.typing import ArrayLike

from . import _pycnova
from ._errors import GeostrophyError
from ._utilities import arguments, broadcast, result

__all__ = ["GeostrophyError", "Section", "geostrophic_velocity"]


class Section(NamedTuple):
    """The velocities of a section of n stations with m levels: (n-1, m) and (n-1,) arrays."""
    velocity: np.ndarray             # [m/s] at depth[k, j]; NaN where the pair shares no such depth
    depth: np.ndarray                # the depths of the first station of each pair [m]
    geopotential_first: np.ndarray   # the first cast's anomaly relative to the pair's reference [m2/s2]
    geopotential_second: np.ndarray  # the second cast's at the same depth [m2/s2]
    reference_depth: np.ndarray      # the deepest depth the pair shares, where velocity is 0 [m]
    mid_lat: np.ndarray              # mid-position of the pair [deg N]
    mid_lon: np.ndarray              # [deg E]
    distance: np.ndarray             # great-circle distance between the two stations [m]
    along: np.ndarray                # distance along the section to the pair's mid-position [m]
    coriolis: np.ndarray             # Coriolis parameter at the mid-latitude [1/s]


def geostrophic_velocity(depth: ArrayLike, salinity: ArrayLike, temperature: ArrayLike, latitude: ArrayLike,
                         longitude: ArrayLike) -> Section:
    """The geostrophic velocity between each pair of adjacent stations of a section.

    Parameters
    ----------
    depth : array_like
        Depth [m, positive downward], (stations, levels) or 1-d (levels), one depth grid for every
        station. Levels whose depth is NaN (a cast shorter than the others, padded) are left out of
        their station; the depths left must increase. Two casts share the depths they both hold,
        equal as numbers.
    salinity, temperature : array_like
        Practical salinity and in-situ temperature [deg C], (stations, levels).
    latitude, longitude : array_like
        The stations' positions [deg N, deg E], 1-d (stations).

    Masked inputs count as NaN, and the result is then masked where it is NaN.

    Returns
    -------
    Section
        The velocities and the pairs' geometry.

    Raises
    ------
    GeostrophyError
        For a pair without an answer.
    """
    names = ("depth", "salinity", "temperature", "latitude", "longitude")
    (z, s, t, lat, lon), masked = arguments(names, (depth, salinity, temperature, latitude, longitude))
    if s.ndim != 2 or t.ndim != 2 or z.ndim not in (1, 2):
        raise ValueError("salinity and temperature must be (stations, levels); depth (stations, levels) "
                         "or 1-d (levels)")
    if z.ndim == 1:
        z = z[np.newaxis, :]
    z, s, t = broadcast(names[:3], (z, s, t))
    stations, levels = s.shape
    if lat.shape != (stations,) or lon.shape != (stations,):
        raise ValueError(f"latitude and longitude must be 1-d with one value per station ({stations})")
    keep = [~np.isnan(z[i]) for i in range(stations)]
    pairs, along = _pycnova.section([np.ascontiguousarray(z[i][k]) for i, k in enumerate(keep)],
                                           [np.ascontiguousarray(s[i][k]) for i, k in enumerate(keep)],
                                           [np.ascontiguousarray(t[i][k]) for i, k in enumerate(keep)],
                                           np.ascontiguousarray(lat), np.ascontiguousarray(lon))
    n = stations - 1
    velocity, d1, d2 = (np.full((n, levels), np.nan) for _ in range(3))
    scalars = np.empty((5, n))
    for k, (pz, pv, pd1, pd2, *values) in enumerate(pairs):
        # The shared depths are depths of station k: place them on its levels.
        where = np.flatnonzero(keep[k])[np.searchsorted(z[k][keep[k]], pz)]
        velocity[k, where], d1[k, where], d2[k, where] = pv, pd1, pd2
        scalars[:, k] = [pz[-1], *values]
    depth = z[:-1].copy()
    reference, mid_lat, mid_lon, distance, coriolis = scalars
    return Section(*(result(a, masked) for a in (velocity, depth, d1, d2)),
                   *(result(a, masked) for a in (reference, mid_lat, mid_lon, distance, along, coriolis)))

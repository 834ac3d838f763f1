#!/usr/bin/python3
"""Compares pycnova's dynamic topography and surface currents on a climatology with TEOS-10's.

    /usr/bin/python3 tools/check/compare_levitus_teos10.py RESULT [--input LEVITUS] [--reference-depth 1000]

RESULT is pycnova-batch's NetCDF result of the Levitus climatology (ferret-datasets) computed with
--reference-depth (and --velocities for its currents). On every column whose levels from the
surface down to the reference depth are all present, TEOS-10 (Debian's python3-gsw) gives the
dynamic height anomaly of the surface: pressure from depth at the column's latitude
(gsw.p_from_z), Absolute Salinity and Conservative Temperature from practical salinity and in-situ
temperature, gsw.geo_strf_dyn_height with p_ref the pressure of the reference depth there. The
surface currents of both are taken from their dynamic heights by one rule, written out here in
numpy: u = -(1/f) dD/dy, v = (1/f) dD/dx on the sphere (radius 6371000 m, rotation 7.292115e-5
rad/s), centred differences where both neighbours have a value, one-sided where one has, none
within 2 degrees of the equator nor on a row whose zonal step (cos lat times the smallest longitude
step) is under a twentieth of its larger latitude step, longitude wrapped on a global grid. pycnova's own currents are the
result's u and v where it holds them, themselves checked against the rule on its own anomaly. Prints the largest and rms differences, and where the largest are.
"""
import argparse
import math
import sys

import numpy as np
import netCDF4

LEVITUS = "/usr/share/ferret-vis/data/levitus_climatology.cdf"
RADIUS, ROTATION, BAND, NARROW = 6371000.0, 7.292115e-5, 2.0, 0.05
DYNAMIC_METRE = 10.0  # m2/s2


def currents(d, lat, lon):
    """u, v [m/s] of the anomaly d [m2/s2] over (lat, lon) by the rule above; NaN where none."""
    ny, nx = d.shape
    step = lon[1] - lon[0]
    wrap = abs(lon[0] + 360.0 - lon[-1] - step) < 1e-6
    f = 2.0 * ROTATION * np.sin(np.radians(lat))

    def diff(values, coords, axis, periodic):
        n = values.shape[axis]
        out = np.full(values.shape, np.nan)
        for k in range(n):
            lo, hi = k - 1, k + 1
            if periodic:
                lo, hi = lo % n, hi % n
            take = (lambda i: np.take(values, i, axis=axis))
            here = take(k)
            a = take(lo) if 0 <= lo < n else np.full(here.shape, np.nan)
            b = take(hi) if 0 <= hi < n else np.full(here.shape, np.nan)
            ca = coords[lo] if 0 <= lo < n else np.nan
            cb = coords[hi] if 0 <= hi < n else np.nan
            if periodic and k == 0:
                ca = coords[lo] - 360.0
            if periodic and k == n - 1:
                cb = coords[hi] + 360.0
            both = ~np.isnan(a) & ~np.isnan(b)
            only_a = ~np.isnan(a) & np.isnan(b)
            only_b = np.isnan(a) & ~np.isnan(b)
            g = np.full(here.shape, np.nan)
            g[both] = (b[both] - a[both]) / (cb - ca)
            g[only_a] = (here[only_a] - a[only_a]) / (coords[k] - ca)
            g[only_b] = (b[only_b] - here[only_b]) / (cb - coords[k])
            g[np.isnan(here)] = np.nan
            if axis == 0:
                out[k, :] = g
            else:
                out[:, k] = g
        return out

    ddy = diff(d, lat, 0, False) / (RADIUS * math.pi / 180.0)
    ddx = diff(d, lon, 1, wrap) / (RADIUS * np.cos(np.radians(lat))[:, None] * math.pi / 180.0)
    u = -(ddy / f[:, None])
    v = ddx / f[:, None]
    # No velocity on a row whose zonal step is under a twentieth of its meridional one (near a pole).
    lon_step = min(np.diff(lon).min(), (lon[0] + 360.0 - lon[-1]) if wrap else np.inf)
    lat_step = np.array([max(abs(lat[k] - lat[i]) for k in (i - 1, i + 1) if 0 <= k < ny) if ny > 1 else 0.0
                         for i in range(ny)])
    narrow = np.cos(np.radians(lat)) * lon_step < NARROW * lat_step
    far = (np.abs(lat) >= BAND)[:, None] & (np.abs(lat) < 90.0)[:, None] & ~narrow[:, None]
    return np.where(far, u, np.nan), np.where(far, v, np.nan)


def teos10_surface(path, reference):
    import gsw  # only here: the gradient rule above serves the tests without python3-gsw
    with netCDF4.Dataset(path) as ds:
        z = np.asarray(ds["ZAXLEVITR"][:], float)
        lat = np.asarray(ds["YAXLEVITR"][:], float)
        lon = np.asarray(ds["XAXLEVITR"][:], float)
        sp = ds["SALT"][:].astype(float).filled(np.nan)
        t = ds["TEMP"][:].astype(float).filled(np.nan)
    r = int(np.flatnonzero(z == reference)[0])
    dh = np.full((len(lat), len(lon)), np.nan)
    for i, phi in enumerate(lat):
        cols = np.flatnonzero(~np.isnan(sp[: r + 1, i, :]).any(axis=0) & ~np.isnan(t[: r + 1, i, :]).any(axis=0))
        if cols.size == 0:
            continue
        p = gsw.p_from_z(-z[: r + 1], phi)
        lon_c = lon[cols]
        sa = gsw.SA_from_SP(sp[: r + 1, i, cols], p[:, None], lon_c[None, :], phi)
        ct = gsw.CT_from_t(sa, t[: r + 1, i, cols], p[:, None])
        dh[i, cols] = gsw.geo_strf_dyn_height(sa, ct, p, p_ref=p[r], axis=0)[0]
    return dh, lat, lon


def summary(name, a, b, lat, lon, unit, scale=1.0):
    both = ~np.isnan(a) & ~np.isnan(b)
    diff = (a - b)[both] / scale
    if diff.size == 0:
        print(f"{name}: no point to compare")
        return
    k = np.argmax(np.abs(diff))
    i, j = np.argwhere(both)[k]
    print(f"{name}: {diff.size} points, largest {diff[k]:+.4f} {unit} at {lat[i]:.1f} N {lon[j]:.1f} E, "
          f"rms {math.sqrt(np.mean(diff ** 2)):.4f} {unit}, mean {np.mean(diff):+.4f} {unit}")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("result")
    p.add_argument("--input", default=LEVITUS)
    p.add_argument("--reference-depth", type=float, default=1000.0)
    a = p.parse_args(argv)
    teos, lat, lon = teos10_surface(a.input, a.reference_depth)
    with netCDF4.Dataset(a.result) as ds:
        d = ds["geopotential_anomaly"][0].astype(float).filled(np.nan)
        own = [ds[n][0].astype(float).filled(np.nan) if n in ds.variables else None
               for n in ("u", "v")]
    summary("dynamic height of the surface, pycnova - TEOS-10", d, teos, lat, lon, "dyn m", DYNAMIC_METRE)
    tu, tv = currents(teos, lat, lon)
    pu, pv = currents(d, lat, lon)
    if own[0] is not None:
        summary("pycnova's u against this rule on its own D", own[0], pu, lat, lon, "m/s")
        summary("pycnova's v against this rule on its own D", own[1], pv, lat, lon, "m/s")
        pu, pv = own
    summary("surface u, pycnova - TEOS-10", pu, tu, lat, lon, "m/s")
    summary("surface v, pycnova - TEOS-10", pv, tv, lat, lon, "m/s")
    speed_p, speed_t = np.hypot(pu, pv), np.hypot(tu, tv)
    summary("surface speed, pycnova - TEOS-10", speed_p, speed_t, lat, lon, "m/s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

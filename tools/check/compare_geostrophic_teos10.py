#!/usr/bin/python3
"""Compares pycnova's geostrophic velocities with TEOS-10's (Debian's python3-gsw), pair by pair.

    /usr/bin/python3 tools/check/compare_geostrophic_teos10.py [--section check|example|both]

For every pair of adjacent stations of a section (tools/check/sections.py) pycnova's velocity at each
shared depth is set against gsw.geostrophic_velocity twice:
  same streamfunction   gsw given pycnova's own geopotential anomalies of the two casts: only the
                        distance (gsw.distance) and the Coriolis parameter (gsw.f) differ, which
                        with the same sphere and rotation rate leaves rounding alone;
  TEOS-10               gsw given its own dynamic height anomaly (gsw.geo_strf_dyn_height) of each
                        cast relative to the pair's reference depth, with pressure from
                        gsw.p_from_z at the cast's latitude, Absolute Salinity and Conservative
                        Temperature: what pycnova's equation of state and pressure cost in current
                        speed (the reference oceans differ, but a reference that depends on
                        pressure alone cancels between stations up to the small difference of the
                        two casts' pressures at one depth).
pycnova's values come from the pycnova Python package when it is importable (python/ of a build
with the module), else from tools/check/check_geostrophic.py, which the tests hold to the library's
bits. Exit status 0, 1 when the comparison cannot be made, 2 for a bad command line.
"""
import argparse
import sys
from pathlib import Path

import gsw
import numpy as np

TOOLS = Path(__file__).resolve().parent
sys.path.insert(0, str(TOOLS))
import check_geostrophic  # noqa: E402
from sections import as_arrays, check_section, example_section  # noqa: E402

PROGRAM = "compare_geostrophic_teos10.py"


def pycnova_pairs(stations):
    """[(pair dict), ...] from the library when the package is there, else the independent check."""
    try:
        import pycnova
    except ImportError:
        pycnova = None
    out = []
    if pycnova is not None and hasattr(pycnova, "geostrophic_velocity"):
        r = pycnova.geostrophic_velocity(*as_arrays(stations))
        for k in range(len(stations) - 1):
            shared = ~np.isnan(r.velocity[k])
            out.append(dict(z=r.depth[k][shared], v=r.velocity[k][shared], d1=r.geopotential_first[k][shared],
                            d2=r.geopotential_second[k][shared], distance=r.distance[k], f=r.coriolis[k]))
        return "the pycnova package", out
    for a, b in zip(stations, stations[1:]):
        mid_lat, mid_lon, dist, f, rows = check_geostrophic.pair(a, b)
        z = np.array([r[0] for r in rows])
        # The anomalies themselves, relative to the pair's reference depth.
        d = []
        for lat, lon, levels in (a, b):
            last = [lv[0] for lv in levels].index(z[-1])
            full = check_geostrophic.profile(levels[:last + 1])[2]
            where = {lv[0]: i for i, lv in enumerate(levels)}
            d.append(np.array([full[where[x]] for x in z]))
        out.append(dict(z=z, v=np.array([r[1] for r in rows]), d1=d[0], d2=d[1], distance=dist, f=f))
    return "tools/check/check_geostrophic.py", out


def teos10_height(station, z):
    """TEOS-10 dynamic height anomaly [m2/s2] of a station at depths z, relative to the last."""
    lat, lon, levels = station
    depth = np.array([lv[0] for lv in levels])
    keep = depth <= z[-1]
    depth = depth[keep]
    sp = np.array([lv[1] for lv in levels])[keep]
    t = np.array([lv[2] for lv in levels])[keep]
    p = gsw.p_from_z(-depth, lat)
    sa = gsw.SA_from_SP(sp, p, lon, lat)
    ct = gsw.CT_from_t(sa, t, p)
    psi = gsw.geo_strf_dyn_height(sa, ct, p, p_ref=p[-1])
    return psi[np.isin(depth, z)]


def compare(name, stations):
    source, pairs = pycnova_pairs(stations)
    yield f"{name} section: {len(stations)} stations, {len(pairs)} pairs; pycnova's values from {source}"
    yield ("pair  dist[km]  d_dist/dist   d_f/f   levels  max|v|[m/s]  same-strf max|dv|  "
           "TEOS-10 max|dv| rms dv  surface v, TEOS-10 [m/s]")
    worst_same = worst_teos = 0.0
    for k, (a, b, p) in enumerate(zip(stations, stations[1:], pairs)):
        lon, lat = np.array([a[1], b[1]]), np.array([a[0], b[0]])
        same, _, _ = gsw.geostrophic_velocity(np.column_stack([p["d1"], p["d2"]]), lon, lat)
        psi = np.column_stack([teos10_height(a, p["z"]), teos10_height(b, p["z"])])
        teos, _, _ = gsw.geostrophic_velocity(psi, lon, lat)
        same, teos = same[:, 0], teos[:, 0]
        d_dist = p["distance"] / gsw.distance(lon, lat)[0] - 1
        d_f = p["f"] / gsw.f(0.5 * (lat[0] + lat[1])) - 1
        dv_same = np.max(np.abs(p["v"] - same))
        dv_teos = p["v"] - teos
        worst_same, worst_teos = max(worst_same, dv_same), max(worst_teos, np.max(np.abs(dv_teos)))
        yield (f"{k:4d} {p['distance'] / 1000:9.2f} {d_dist:+12.1e} {d_f:+8.1e} {len(p['z']):7d}"
               f" {np.max(np.abs(p['v'])):12.4f} {dv_same:18.1e} {np.max(np.abs(dv_teos)):16.4f}"
               f" {np.sqrt(np.mean(dv_teos ** 2)):6.4f}  {p['v'][0]:+.4f}, {teos[0]:+.4f}")
    yield (f"largest difference: same streamfunction {worst_same:.1e} m/s, "
           f"TEOS-10's own dynamic height {worst_teos:.4f} m/s")


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("--section", choices=("check", "example", "both"), default="both")
    args = parser.parse_args(argv)
    chosen = {"check": check_section, "example": example_section}
    names = ["check", "example"] if args.section == "both" else [args.section]
    try:
        for i, name in enumerate(names):
            if i:
                print()
            for line in compare(name, chosen[name]()):
                print(line)
    except (check_geostrophic.NoAnswer, ValueError) as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""An independent computation of pycnova's geostrophic velocities, to check the library against.

It shares no code with the library: the profile comes from check_results.py (Python floats), and
the distance, the Coriolis parameter and the velocity are written out again from their documented
steps, with the sine, cosine and arcsine series built here from exact rationals. A second version
of the formulas on Python's maths library shows how far the series are from it (a few units in
the last place), and the synthetic sections have answers known by construction.

  check_geostrophic.py --self-test            the known answers and the series against math
  check_geostrophic.py --print                velocities of the check section and the synthetic
                                              sections, shortest round-trip decimals
  check_geostrophic.py --write-casts NAME CSV the casts CSV of a section (check, example)
  check_geostrophic.py --compare VELOCITIES CASTS [--reference-depth METRES]
                                              compare a velocities CSV with this computation of
                                              the casts CSV, bit for bit (exit status 1 if not);
                                              with a reference depth, each cast is cut there (a
                                              point between two levels where it has none)

The check section and the example section are those of tools/sections.py.
"""
import csv
import math
import sys
from fractions import Fraction
from math import factorial
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_results import THREE_LEVELS, profile, valid_quantities  # noqa: E402
from sections import check_section, example_section, read_casts, write_casts  # noqa: E402

EARTH_ROTATION = 7.292115e-5        # [rad/s]
EARTH_RADIUS = 6371000.0            # [m]
RADIANS_PER_DEGREE = math.pi / 180  # the double nearest to pi/180
HALF_PI = math.pi / 2
LONGITUDE_LIMIT = 360.0

SIN_SERIES = [float(Fraction((-1) ** k, factorial(2 * k + 1))) for k in range(1, 10)]
COS_SERIES = [float(Fraction((-1) ** k, factorial(2 * k))) for k in range(1, 10)]
ASIN_SERIES = [float(Fraction(factorial(2 * n), 4 ** n * factorial(n) ** 2 * (2 * n + 1)))
               for n in range(1, 26)]


class NoAnswer(Exception):
    """A pair or section without a velocity; the text is the library's error name."""


# ---- the series ------------------------------------------------------------------------------------

def horner(series, u):
    p = series[-1]
    for c in reversed(series[:-1]):
        p = c + (u * p)
    return p


def sin_series(r):
    r2 = r * r
    return r + (r * (r2 * horner(SIN_SERIES, r2)))


def cos_series(r):
    r2 = r * r
    return 1.0 + (r2 * horner(COS_SERIES, r2))


def asin_series(y):
    y2 = y * y
    return y + (y * (y2 * horner(ASIN_SERIES, y2)))


def sin_degrees(x):
    a = abs(x)
    s = sin_series(a * RADIANS_PER_DEGREE) if a <= 45.0 else cos_series((90.0 - a) * RADIANS_PER_DEGREE)
    return math.copysign(s, x)


def cos_degrees(x):
    a = abs(x)
    return cos_series(a * RADIANS_PER_DEGREE) if a <= 45.0 else sin_series((90.0 - a) * RADIANS_PER_DEGREE)


def arcsine(y):
    if y <= 0.5:
        return asin_series(y)
    return HALF_PI - (2.0 * asin_series(math.sqrt((1.0 - y) * 0.5)))


SERIES = (sin_degrees, cos_degrees, arcsine)


def maths_sin_degrees(x):
    """The maths library's sine of x degrees, |x| at most 90, reduced to 45 as the series are (the
    radians of x near 90 would cost more than the series' error)."""
    a = abs(x)
    s = math.sin(math.radians(a)) if a <= 45.0 else math.cos(math.radians(90.0 - a))
    return math.copysign(s, x)


def maths_cos_degrees(x):
    a = abs(x)
    return math.cos(math.radians(a)) if a <= 45.0 else math.sin(math.radians(90.0 - a))


MATHS = (maths_sin_degrees, maths_cos_degrees, math.asin)


# ---- the formulas ----------------------------------------------------------------------------------

def coriolis(lat, trig=SERIES):
    return (2.0 * EARTH_ROTATION) * trig[0](lat)


def distance(a, b, trig=SERIES):
    sin_d, cos_d, asin = trig
    dlat = b[0] - a[0]
    dlon = math.remainder(b[1] - a[1], 360.0)
    s_lat = sin_d(dlat * 0.5)
    s_lon = sin_d(dlon * 0.5)
    h = (s_lat * s_lat) + ((cos_d(a[0]) * cos_d(b[0])) * (s_lon * s_lon))
    return (2.0 * EARTH_RADIUS) * asin(math.sqrt(min(h, 1.0)))


def valid_position(p):
    return all(math.isfinite(x) for x in p) and abs(p[0]) <= 90.0 and abs(p[1]) <= LONGITUDE_LIMIT


def valid_cast(levels):
    z = [level[0] for level in levels]
    return bool(z) and all(math.isfinite(x) for x in z) and all(b > a for a, b in zip(z, z[1:]))


def referred(levels, reference_depth):
    """A cast's depths down to reference_depth and its anomalies relative to it, by check_results'
    rule of valid levels: its levels down to the reference level, or down to the level above a
    reference between levels and then that point, where the anomaly is 0."""
    d = valid_quantities(levels, skip_missing=True, reference_depth=reference_depth)[4]
    rows = [(level[0], x) for level, x in zip(levels, d) if not math.isnan(x)]
    if not rows:
        raise NoAnswer("without_reference")
    if rows[-1][0] != reference_depth:
        rows.append((reference_depth, 0.0))
    return [z for z, _ in rows], [x for _, x in rows]


def pair(first, second, trig=SERIES, reference_depth=None):
    """(mid_lat, mid_lon, distance, f, [(depth, velocity), ...]) of two (lat, lon, levels) stations,
    levels [(Z, S, T), ...], relative to their deepest shared depth or to reference_depth; raises
    NoAnswer with the library's error name."""
    (lat1, lon1, c1), (lat2, lon2, c2) = first, second
    if not valid_position((lat1, lon1)) or not valid_position((lat2, lon2)):
        raise NoAnswer("bad_position")
    if not valid_cast(c1) or not valid_cast(c2):
        raise NoAnswer("bad_cast")
    dist = distance((lat1, lon1), (lat2, lon2), trig)
    if dist == 0.0:
        raise NoAnswer("same_position")
    mid_lat = (lat1 + lat2) * 0.5
    f = coriolis(mid_lat, trig)
    if f == 0.0:
        raise NoAnswer("equator")
    if reference_depth is None:
        z1, z2 = [level[0] for level in c1], [level[0] for level in c2]
    else:
        (z1, d1), (z2, d2) = referred(c1, reference_depth), referred(c2, reference_depth)
    where1 = {z: i for i, z in enumerate(z1)}
    shared = [(where1[z], j) for j, z in enumerate(z2) if z in where1]
    if not shared:
        raise NoAnswer("no_common_level")
    if reference_depth is None:
        d1 = profile(c1[:shared[-1][0] + 1])[2]
        d2 = profile(c2[:shared[-1][1] + 1])[2]
    f_l = f * dist
    rows = [(z1[i], (d2[j] - d1[i]) / f_l) for i, j in shared]
    mid_lon = math.remainder(lon1 + math.remainder(lon2 - lon1, 360.0) * 0.5, 360.0)
    return mid_lat, mid_lon, dist, f, rows


def grid_pair(first, second, step, trig=SERIES):
    """pair() of two stations whose depths need not meet, on the depths j * step both casts span:
    each cast's anomaly relative to its own last level, interpolated linearly in depth between the
    levels around each grid depth (a level's own at its depth), referred to the deepest grid depth.
    (mid_lat, mid_lon, distance, f, [(depth, velocity, first anomaly, second anomaly), ...])."""
    (lat1, lon1, c1), (lat2, lon2, c2) = first, second
    dist = distance((lat1, lon1), (lat2, lon2), trig)
    mid_lat = (lat1 + lat2) * 0.5
    f = coriolis(mid_lat, trig)
    z1, z2 = [level[0] for level in c1], [level[0] for level in c2]
    top, bottom = max(z1[0], z2[0]), min(z1[-1], z2[-1])
    grid = [j * step for j in range(math.ceil(top / step), math.floor(bottom / step) + 1)]
    if not grid:
        raise NoAnswer("no_common_level")

    def at(z, d, g):
        k = max(i for i, x in enumerate(z) if x <= g)
        if z[k] == g or k == len(z) - 1:
            return d[k]
        return d[k] + ((g - z[k]) / (z[k + 1] - z[k])) * (d[k + 1] - d[k])
    a1 = [at(z1, profile(c1)[2], g) for g in grid]
    a2 = [at(z2, profile(c2)[2], g) for g in grid]
    f_l = f * dist
    rows = []
    for g, x1, x2 in zip(grid, a1, a2):
        d1, d2 = x1 - a1[-1], x2 - a2[-1]
        rows.append((g, (d2 - d1) / f_l, d1, d2))
    mid_lon = math.remainder(lon1 + math.remainder(lon2 - lon1, 360.0) * 0.5, 360.0)
    return mid_lat, mid_lon, dist, f, rows


def section(stations, trig=SERIES, reference_depth=None):
    """[(along, pair(...)), ...] of adjacent stations; NoAnswer names the error and the pair."""
    if len(stations) < 2:
        raise NoAnswer("too_few_stations")
    out, travelled = [], 0.0
    for k in range(len(stations) - 1):
        try:
            p = pair(stations[k], stations[k + 1], trig, reference_depth)
        except NoAnswer as e:
            raise NoAnswer(f"{e} in pair {k}") from None
        out.append((travelled + (p[2] * 0.5), p))
        travelled = travelled + p[2]
    return out


# ---- sections --------------------------------------------------------------------------------------

REFERENCE_OCEAN = [(0.0, 35.0, 0.0), (500.0, 35.0, 0.0), (1000.0, 35.0, 0.0)]


def synthetic_sections():
    """Named sections of (lat, lon, levels) stations with answers known by construction."""
    finer = [(0.0, 35.0, 20.0), (250.0, 34.9, 12.0), (500.0, 34.8, 8.0), (750.0, 34.7, 5.0)]
    return {
        # D is 0 at the reference ocean and the documented worked values at the other, 1 degree of
        # meridian apart at mid-latitude 30, where f is EARTH_ROTATION.
        "meridian": [(29.5, 0.0, REFERENCE_OCEAN), (30.5, 0.0, THREE_LEVELS)],
        # the same mirrored to the south: f and so v change sign
        "mirrored": [(-29.5, 0.0, REFERENCE_OCEAN), (-30.5, 0.0, THREE_LEVELS)],
        # casts sharing 0 and 500 only; the second has levels of its own between and below
        "shared": [(40.0, -20.0, THREE_LEVELS), (40.5, -19.0, finer)],
        # across the date line, three stations
        "dateline": [(-10.0, 179.5, THREE_LEVELS), (-10.0, -179.5, finer), (-10.5, -178.0, REFERENCE_OCEAN)],
    }


# ---- modes -----------------------------------------------------------------------------------------

def ulps(a, b):
    return abs(a - b) / math.ulp(max(abs(a), abs(b), sys.float_info.min))


def self_test():
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    # The series against the maths library over their whole ranges.
    worst = [0.0, 0.0, 0.0]
    for i in range(-9000, 9001):
        x = i / 100
        worst[0] = max(worst[0], ulps(sin_degrees(x), MATHS[0](x)))
        worst[1] = max(worst[1], ulps(cos_degrees(x), MATHS[1](x)))
    for i in range(0, 10001):
        worst[2] = max(worst[2], ulps(arcsine(i / 10000), math.asin(i / 10000)))
    for name, w in zip(("sin", "cos", "asin"), worst):
        check(w <= 4, f"{name} series {w:.1f} ulp from the maths library")
    check(sin_degrees(90.0) == 1.0 and cos_degrees(90.0) == 0.0 and sin_degrees(0.0) == 0.0, "exact ends")
    check(arcsine(1.0) == HALF_PI, "asin 1")

    sections = synthetic_sections()
    # Known answers: v = D / (EARTH_ROTATION * EARTH_RADIUS * pi/180) at each shared depth.
    _, (_, _, dist, f, rows) = section(sections["meridian"])[0]
    known = [15.005682048395389, 4.3937384231000616, 0.0]
    scale = EARTH_ROTATION * (EARTH_RADIUS * math.pi / 180)
    check(abs(dist / (EARTH_RADIUS * math.pi / 180) - 1) < 1e-15, f"1 degree of meridian is {dist} m")
    check(abs(f / EARTH_ROTATION - 1) < 1e-15, f"f at 30 N is {f}")
    for (z, v), d in zip(rows, known):
        check(abs(v - d / scale) <= 1e-14 * abs(d / scale), f"meridian v at {z} m is {v}, want {d / scale}")
    check(rows[0][1] > 0, "a higher anomaly at the second station in the north gives a positive v")
    mirrored = section(sections["mirrored"])[0][1][4]
    check([v for _, v in mirrored] == [-v for _, v in rows], "mirrored to the south: v changes sign")
    swapped = section(sections["meridian"][::-1])[0][1][4]
    check([v for _, v in swapped] == [-v for _, v in rows], "stations swapped: v changes sign")
    shared = section(sections["shared"])[0][1][4]
    check([z for z, _ in shared] == [0.0, 500.0] and shared[-1][1] == 0.0, "shared depths 0 and 500")

    # The series and the maths library give the same velocities to 1e-13.
    for name, stations in list(sections.items()) + [("check", check_section()), ("example", example_section())]:
        ours, theirs = section(stations), section(stations, MATHS)
        for (a1, p1), (a2, p2) in zip(ours, theirs):
            check(abs(a1 - a2) <= 1e-13 * a2, f"{name}: along {a1} against {a2}")
            for (_, v1), (_, v2) in zip(p1[4], p2[4]):
                check(abs(v1 - v2) <= 1e-13 * abs(v2), f"{name}: v {v1} against {v2}")

    errors = [
        ([(1.0, 0.0, THREE_LEVELS), (-1.0, 1.0, THREE_LEVELS)], "equator"),
        ([(10.0, 20.0, THREE_LEVELS), (10.0, 380.0 - 360.0, THREE_LEVELS)], "same_position"),
        ([(90.0, 0.0, THREE_LEVELS), (90.0, 90.0, THREE_LEVELS)], "same_position"),
        ([(10.0, 0.0, [(0.0, 35, 5), (10.0, 35, 4)]), (11.0, 0.0, [(5.0, 35, 5), (15.0, 35, 4)])],
         "no_common_level"),
        ([(91.0, 0.0, THREE_LEVELS), (10.0, 0.0, THREE_LEVELS)], "bad_position"),
        ([(10.0, 0.0, THREE_LEVELS[::-1]), (11.0, 0.0, THREE_LEVELS)], "bad_cast"),
        ([(10.0, 0.0, THREE_LEVELS)], "too_few_stations"),
    ]
    for stations, want in errors:
        try:
            section(stations)
            failures.append(f"no error where {want} is due")
        except NoAnswer as e:
            check(str(e).split()[0] == want, f"{e} where {want} is due")
    for f in failures:
        print("check_geostrophic.py:", f, file=sys.stderr)
    print(f"self-test: {'failed' if failures else 'passed'}; series from the maths library: "
          f"sin {worst[0]:.0f}, cos {worst[1]:.0f}, asin {worst[2]:.0f} ulp at most")
    return 1 if failures else 0


def print_sections():
    for name, stations in list(synthetic_sections().items()) + [("check", check_section())]:
        print(f"# {name}")
        for k, (along, (lat, lon, dist, f, rows)) in enumerate(section(stations)):
            print(f"pair {k}: mid {lat!r} {lon!r} distance {dist!r} f {f!r} along {along!r}")
            for z, v in rows:
                print(f"  {z!r} {v!r}")
    return 0


def compare(velocities, casts, reference_depth=None):
    """A velocities CSV of pycnova-batch (first, second, mid_lat, mid_lon, distance, along, depth,
    velocity, ...) against this computation of the casts CSV, every number by its bits."""
    names = {}
    with open(casts, newline="") as f:
        for row in csv.DictReader(f):
            names.setdefault(row["cast"], len(names))
    ids = list(names)
    want = [(ids[k], ids[k + 1], p[0], p[1], p[2], along, z, v)
            for k, (along, p) in enumerate(section(read_casts(casts), reference_depth=reference_depth))
            for z, v in p[4]]
    with open(velocities, newline="") as f:
        got = [(r["first"], r["second"], *(float(r[c]) for c in ("mid_lat", "mid_lon", "distance", "along",
                                                                   "depth", "velocity")))
               for r in csv.DictReader(f)]
    bad = sum(1 for a, b in zip(got, want) if a != b) + abs(len(got) - len(want))
    print(f"{len(want)} rows computed, {len(got)} read, {bad} different")
    return 1 if bad else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if argv[1:] == ["--print"]:
        return print_sections()
    if len(argv) == 4 and argv[1] == "--write-casts" and argv[2] in ("check", "example"):
        write_casts(check_section() if argv[2] == "check" else example_section(), argv[3])
        return 0
    if len(argv) == 4 and argv[1] == "--compare":
        return compare(argv[2], argv[3])
    if len(argv) == 6 and argv[1] == "--compare" and argv[4] == "--reference-depth":
        return compare(argv[2], argv[3], float(argv[5]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

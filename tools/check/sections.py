"""The sections the geostrophic tools work on, as lists of (lat, lon, [(depth, salinity,
temperature), ...]) stations, and their casts CSV (cast, lat, lon, depth, salinity, temperature).

check section    the three check casts shipped with Debian's python3-gsw (11 N 142 E, 9.5 N 183 E,
                 59 N 20 E). They were sampled at the same sea pressures; each is put on the depths
                 of the first (gsw.z_from_p at 11 N, to the centimetre, as the bundled example), so
                 that the casts share their depths, which pycnova matches exactly. At 59 N that
                 places a level up to about 0.2 % off its own depth; every comparison uses the same
                 depths on both sides.
example section  the bundled example cast (11 N 142 E) and perturbed copies of it eastward along
                 11 N every half degree (about 55 km): a warm eddy that pushes the upper 1500 m down
                 by up to 60 m at its centre, the fifth station, and less on either side.
"""
import csv
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_results import read_levels  # noqa: E402

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "input_example_pycnova.dat"
EXAMPLE_LAT, EXAMPLE_LON = 11.0, 142.0
EXAMPLE_STATIONS = 9
EXAMPLE_SPACING = 0.5     # [deg of longitude]
EDDY_CENTRE = 4           # station index
EDDY_WIDTH = 2.0          # [stations]
EDDY_DEPTH = 60.0         # largest displacement [m]
EDDY_BOTTOM = 1500.0      # the displacement is sin(pi z / EDDY_BOTTOM) above it, 0 below [m]


def interp(x, xs, ys):
    """Linear interpolation of ys over increasing xs at x, held at the ends."""
    if x <= xs[0]:
        return ys[0]
    for i in range(1, len(xs)):
        if x <= xs[i]:
            w = (x - xs[i - 1]) / (xs[i] - xs[i - 1])
            return ys[i - 1] + w * (ys[i] - ys[i - 1])
    return ys[-1]


def example_section():
    levels = read_levels(EXAMPLE)
    z = [lv[0] for lv in levels]
    s = [lv[1] for lv in levels]
    t = [lv[2] for lv in levels]
    stations = []
    for k in range(EXAMPLE_STATIONS):
        amplitude = EDDY_DEPTH * math.exp(-((k - EDDY_CENTRE) / EDDY_WIDTH) ** 2)
        cast = []
        for depth in z:
            eta = amplitude * math.sin(math.pi * depth / EDDY_BOTTOM) if depth < EDDY_BOTTOM else 0.0
            cast.append((depth, round(interp(depth - eta, z, s), 4), round(interp(depth - eta, z, t), 4)))
        stations.append((EXAMPLE_LAT, EXAMPLE_LON + k * EXAMPLE_SPACING, cast))
    return stations


def check_section():
    import gsw
    import numpy as np

    data = np.load(Path(gsw.__file__).parent / "tests" / "gsw_cv_v3_0.npz")
    p = data["p_chck_cast"]
    lat0 = float(data["lat_chck_cast"][0])
    stations = []
    for k in range(p.shape[1]):
        good = ~np.isnan(p[:, k])
        depth = [round(float(-gsw.z_from_p(x, lat0)), 2) for x in p[good, 0]]
        sp = data["SP_chck_cast"][good, k]
        t = data["t_chck_cast"][good, k]
        levels = [(z, float(s), float(temp)) for z, s, temp in zip(depth, sp, t)]
        stations.append((float(data["lat_chck_cast"][k]), float(data["long_chck_cast"][k]), levels))
    return stations


def as_arrays(stations):
    """z, s, t as (stations, levels) numpy arrays, NaN-padded for shorter casts, and lat, lon."""
    import numpy as np

    levels = max(len(st[2]) for st in stations)
    z, s, t = (np.full((len(stations), levels), np.nan) for _ in range(3))
    for i, (_, _, cast) in enumerate(stations):
        z[i, :len(cast)], s[i, :len(cast)], t[i, :len(cast)] = np.array(cast).T
    return z, s, t, np.array([st[0] for st in stations]), np.array([st[1] for st in stations])


def read_cruise_results(directory, field="density"):
    """A cruise's section from pycnova-batch's results in `directory` (pycnova-batch DIR --velocities):
    stations.csv for the stations in order, each station's NAME.out.csv for its levels and `field`,
    velocities.csv for each pair's velocity on its depths. Returns, as pycnova.plot.draw_section takes
    them: each station's distance along the section [km], depth and field (stations, levels) and each
    pair's mid-distance [km], depths and velocity (pairs, levels), NaN-padded."""
    import numpy as np

    directory = Path(directory)
    with open(directory / "stations.csv", newline="") as f:
        names = [row["file"] for row in csv.DictReader(f)]
    casts = []
    for name in names:
        with open(directory / f"{name}.out.csv", newline="") as f:
            casts.append([(float(row["depth"]), float(row[field])) for row in csv.DictReader(f)])
    pairs, distance = {}, {}
    with open(directory / "velocities.csv", newline="") as f:
        for row in csv.DictReader(f):
            key = (row["first"], row["second"])
            pairs.setdefault(key, []).append((float(row["depth"]), float(row["velocity"])))
            distance[key] = (float(row["distance"]), float(row["along"]))
    order = [(a, b) for a, b in zip(names, names[1:])]
    missing = [f"{a} and {b}" for a, b in order if (a, b) not in pairs]
    if missing:
        raise ValueError(f"velocities.csv has no velocity between stations {', '.join(missing)}")

    def padded(rows):
        out = np.full((len(rows), 2, max(len(r) for r in rows)), np.nan)
        for i, r in enumerate(rows):
            out[i, :, :len(r)] = np.array(r).T
        return out[:, 0], out[:, 1]

    depth, values = padded(casts)
    v_depth, velocity = padded([pairs[key] for key in order])
    x_station = np.concatenate([[0.0], np.cumsum([distance[key][0] for key in order])]) / 1000.0
    along = np.array([distance[key][1] for key in order]) / 1000.0
    return x_station, depth, values, along, v_depth, velocity


def read_cruise_stations(directory):
    """The names and positions of a cruise's stations in stations.csv, in their order: (names, lat,
    lon), each station named as its header names it, else by its file."""
    with open(Path(directory) / "stations.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    return ([row["station"] or row["file"] for row in rows], [float(row["lat"]) for row in rows],
            [float(row["lon"]) for row in rows])


def read_casts(path):
    """Stations from a casts CSV, in the order the casts first appear."""
    stations, index = [], {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            name = row["cast"]
            if name not in index:
                index[name] = len(stations)
                stations.append((float(row["lat"]), float(row["lon"]), []))
            stations[index[name]][2].append((float(row["depth"]), float(row["salinity"]),
                                             float(row["temperature"])))
    return stations


def write_casts(stations, path):
    """The casts CSV of stations, every number as the shortest decimal that reads back to it."""
    with open(path, "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["cast", "lat", "lon", "depth", "salinity", "temperature"])
        for k, (lat, lon, levels) in enumerate(stations):
            for z, s, t in levels:
                out.writerow([f"cast{k + 1}", repr(lat), repr(lon), repr(z), repr(s), repr(t)])

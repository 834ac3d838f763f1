"""pycnova-batch by pressure: tables with a pressure column in place of depth and cast files under
--pressure, against the independent computation of tools/check/check_results.py; the result's
pressure gives the measurement back, and the depths found are those a table of depths would hold."""
import csv
import subprocess
import sys

from conftest import ROOT
from test_batch import EXAMPLE_LEVELS, batch, levels_text, run_batch  # noqa: F401  the batch fixture

sys.path[:0] = [str(ROOT / "tools" / "check")]
import check_geostrophic  # noqa: E402
import check_results  # noqa: E402  the independent computation

CHECK = ROOT / "tools" / "check" / "check_results.py"
# Three casts by pressure [dbar]: the surface, a shallow level, the deep ocean, and a trench.
CASTS = [
    ("A", 10.0, 20.0, [("0", "35.1", "20.0"), ("10", "35.1", "19.5"), ("100", "35.0", "15.0"),
                       ("1000", "34.6", "4.0"), ("1000.5", "34.6", "3.99")]),
    ("B", 11.0, 20.0, [("0.0", "35.0", "21.0"), ("500", "34.9", "8.0"), ("2000", "34.7", "2.5"),
                       ("5000", "34.7", "1.5")]),
    ("C", 12.0, 20.0, [("3.25", "34.2", "28.0"), ("250", "35.1", "12.0"), ("11000", "34.7", "2.4")]),
]


def write_table(path, vertical, casts=CASTS):
    lines = [f"cast,{vertical},salinity,temperature,lat,lon"]
    lines += [f"{name},{x},{s},{t},{lat},{lon}" for name, lat, lon, levels in casts for x, s, t in levels]
    path.write_text("\n".join(lines) + "\n")


def results(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def check(*arguments):
    done = subprocess.run([sys.executable, str(CHECK), *map(str, arguments)], capture_output=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def given_back(measured_dbar, pascals):
    """The result's pressure [Pa] is the measured one [dbar] within 1e-9 of it."""
    want = measured_dbar * 1e4
    return pascals == want if want == 0 else abs(pascals - want) <= 1e-9 * abs(want)


def test_a_table_by_pressure_gives_its_pressure_back_and_the_independent_values(batch, tmp_path):
    write_table(tmp_path / "casts.csv", "pressure")
    done = run_batch(batch, tmp_path, "casts.csv", "--levels", "all", "-j", "2")
    assert done.returncode == 0, done.stderr
    # Every computed column the independent computation's double, the input's columns as written.
    assert b"3 casts, every value as computed here" in check("--levels", "all", "--csv", tmp_path / "casts.csv",
                                                            tmp_path / "casts.out.csv")
    rows = results(tmp_path / "casts.out.csv")
    # The measured pressure [dbar] is carried apart from the result's own [Pa], so no name is twice.
    assert rows[0][:6] == ["cast", "pressure_input", "salinity", "temperature", "lat", "lon"]
    assert rows[0][7] == "pressure"
    assert all(given_back(float(row[1]), float(row[7])) for row in rows[1:])

    # The same bytes from standard input, a table by its header line there too.
    piped = subprocess.run(batch + ["--levels", "all", "-o", "piped", "-"], cwd=tmp_path, capture_output=True,
                           input=(tmp_path / "casts.csv").read_bytes())
    assert piped.returncode == 0, piped.stderr
    assert (tmp_path / "piped" / "stdin.out.csv").read_bytes() == (tmp_path / "casts.out.csv").read_bytes()

    # Missing values under --skip-missing: an empty pressure, or salinity, makes its level missing.
    holes = [(name, lat, lon, [(x if (name, k) != ("A", 2) else "", s if (name, k) != ("B", 1) else "", t)
                               for k, (x, s, t) in enumerate(levels)]) for name, lat, lon, levels in CASTS]
    write_table(tmp_path / "holes.csv", "pressure", holes)
    done = run_batch(batch, tmp_path, "holes.csv", "--levels", "all", "--skip-missing")
    assert done.returncode == 0, done.stderr
    check("--levels", "all", "--skip-missing", "--csv", tmp_path / "holes.csv", tmp_path / "holes.out.csv")
    rows = results(tmp_path / "holes.out.csv")
    assert [row[7] for row in rows[1:] if row[0] in "AB" and ("" in row[1:3])] == ["nan", "nan"]


def test_the_depths_found_are_those_a_table_of_depths_would_hold(batch, tmp_path):
    # The derived depths written as a table of depths (shortest round-trip decimals): the same results,
    # the levels' depths read back as found.
    write_table(tmp_path / "bar.csv", "pressure")
    found = [(name, lat, lon, [(repr(check_results.depth_of_pressure(float(x) * 1e4, float(s), float(t))), s, t)
                               for x, s, t in levels]) for name, lat, lon, levels in CASTS]
    write_table(tmp_path / "metres.csv", "depth", found)
    for name in ("bar", "metres"):
        done = run_batch(batch, tmp_path, f"{name}.csv", "--levels", "all")
        assert done.returncode == 0, done.stderr
    computed = [[row[:1] + row[2:] for row in results(tmp_path / f"{name}.out.csv")[1:]] for name in ("bar", "metres")]
    assert computed[0] == computed[1]

    # A table with both columns is taken by its depths, as it always was: its pressure column is
    # kept as written and read by nobody.
    lines = ["cast,depth,salinity,temperature,lat,lon,pressure"]
    lines += [f"{name},{z},{s},{t},{lat},{lon},{x}" for (name, lat, lon, levels), (_, _, _, depths) in zip(CASTS, found)
              for (x, s, t), (z, _, _) in zip(levels, depths)]
    (tmp_path / "both.csv").write_text("\n".join(lines) + "\n")
    done = run_batch(batch, tmp_path, "both.csv", "--levels", "all")
    assert done.returncode == 0, done.stderr
    both = results(tmp_path / "both.out.csv")
    assert [row[7:] for row in both[1:]] == [row[6:] for row in results(tmp_path / "metres.out.csv")[1:]]


def test_the_velocities_of_a_table_by_pressure_on_a_grid(batch, tmp_path):
    # Casts of different water share no depth found from a pressure but the surface's: the pairs on
    # the grid both span, each number the independent computation's double, along the section.
    write_table(tmp_path / "bar.csv", "pressure")
    done = run_batch(batch, tmp_path, "bar.csv", "--levels", "all", "--velocities", "--grid", "100")
    assert done.returncode == 0, done.stderr
    got = results(tmp_path / "bar.velocities.csv")[1:]
    stations = [(lat, lon, check_results.by_pressure([tuple(map(float, level)) for level in levels]))
                for _, lat, lon, levels in CASTS]
    want, along = [], 0.0
    for k in range(len(CASTS) - 1):
        mid_lat, mid_lon, dist, _, rows = check_geostrophic.grid_pair(stations[k], stations[k + 1], 100.0)
        want += [[CASTS[k][0], CASTS[k + 1][0], *map(repr, (mid_lat, mid_lon, dist, along + dist * 0.5, *row))]
                 for row in rows]
        along += dist
    assert [row[:2] + [repr(float(x)) for x in row[2:]] for row in got] == want
    assert [float(row[6]) for row in got if row[0] == "B"] == [100.0 * j for j in range(1, 49)]

    # Without the grid, a pair that shares no depth says how to have one.
    done = run_batch(batch, tmp_path, "bar.csv", "--levels", "all", "--velocities", "-o", "shared")
    assert done.returncode == 1
    assert b"casts B and C: the two casts share no depth; --grid STEP computes the velocity on common depths" in (
        done.stderr)


def test_a_cast_file_by_pressure_under_the_option(batch, tmp_path):
    # The example's numbers as pressures [dbar]: the program's table of the depths found from them,
    # the independent computation's bytes, its pressure column the measurement at 3 decimals.
    (tmp_path / "cast.dat").write_text(levels_text(EXAMPLE_LEVELS))
    done = run_batch(batch, tmp_path, "cast.dat", "--pressure", "-o", "by-pressure")
    assert done.returncode == 0, done.stderr
    check("--pressure", tmp_path / "cast.dat", tmp_path / "by-pressure" / "cast.out.txt")
    lines = (tmp_path / "by-pressure" / "cast.out.txt").read_text().splitlines()[1:]
    for (x, _, _), line in zip(EXAMPLE_LEVELS, lines):
        assert abs(float(line.split()[4]) - float(x) * 1e4) <= max(1e-9 * float(x) * 1e4, 0.0005), line

    # From standard input, where a first line that names no columns makes it a cast file: the same.
    piped = subprocess.run(batch + ["--pressure", "-o", "piped", "-"], cwd=tmp_path, capture_output=True,
                           input=(tmp_path / "cast.dat").read_bytes())
    assert piped.returncode == 0, piped.stderr
    assert (tmp_path / "piped" / "stdin.out.txt").read_bytes() == (
        tmp_path / "by-pressure" / "cast.out.txt").read_bytes()

    # The same levels as a table by pressure: its --tables result is the cast file's, byte for byte.
    write_table(tmp_path / "one.csv", "pressure", [("k", 0.0, 0.0, EXAMPLE_LEVELS)])
    done = run_batch(batch, tmp_path, "one.csv", "--tables")
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "one.tables" / "000001-k.txt").read_bytes() == (
        tmp_path / "by-pressure" / "cast.out.txt").read_bytes()

    # Without the option the first column is a depth, as ever.
    done = run_batch(batch, tmp_path, "cast.dat", "-o", "by-depth")
    assert done.returncode == 0, done.stderr
    check(tmp_path / "cast.dat", tmp_path / "by-depth" / "cast.out.txt")

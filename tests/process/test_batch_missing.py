"""pycnova-batch --skip-missing and --reference-depth: tables with empty fields and NaN, cast files
with NaN levels and casts shallower than the reference, each against the independent computation of
tools/check/check_results.py; the summary's counts; the velocities relative to the reference."""
import re
import subprocess
import sys

import pytest

from conftest import ROOT
from test_batch import batch, levels_text, perturbed, run_batch  # noqa: F401  the fixture and helpers

SUMMARY = re.compile(r"pycnova-batch: (\d+) casts, (\d+) levels, (\d+) failed(.*), [0-9.]+ s, \d+ casts/s\n")


def check(*arguments):
    return subprocess.run([sys.executable, str(ROOT / "tools" / "check" / "check_results.py"), *map(str, arguments)],
                          capture_output=True, text=True)


def summary_counts(stderr):
    match = SUMMARY.fullmatch(stderr.decode().splitlines(keepends=True)[-1])
    assert match, stderr
    return match.groups()


def table_text(casts, lat_lon=False):
    rows = ["cast,lat,lon,depth,salinity,temperature" if lat_lon else "cast,depth,salinity,temperature"]
    for k, (name, levels) in enumerate(casts):
        where = f"{10 + k * 0.5},140," if lat_lon else ""
        rows += [f"{name},{where}{z},{s},{t}" for z, s, t in levels]
    return "\n".join(rows) + "\n"


def with_gaps(levels, gaps):
    """Levels with the fields of `gaps` {level: column} made empty."""
    out = [list(level) for level in levels]
    for i, column in gaps.items():
        out[i][column] = ""
    return [tuple(level) for level in out]


# The reference depth is a depth of perturbed()'s levels; cast "shallow" ends above it, "gap" has it
# missing (its reference lies between the levels around it), "land" has nothing at all.
REFERENCE = perturbed(0)[60][0]
CASTS = [
    ("full", perturbed(1)),
    ("gappy", with_gaps(perturbed(2), {0: 1, 10: 2, 11: 0, 97: 1})),
    ("nan", [(z, "NaN" if i == 30 else s, t) for i, (z, s, t) in enumerate(perturbed(3))]),
    ("shallow", perturbed(4, 40)),
    ("gap", with_gaps(perturbed(5), {60: 2})),
    ("land", [(z, "", "") for z, _, _ in perturbed(6, 10)]),
]


@pytest.mark.parametrize("options,counts", [
    (["--skip-missing"], ", 1 empty"),
    (["--skip-missing", "--reference-depth", REFERENCE], ", 1 without the reference, 1 empty"),
    (["--skip-missing", "--reference-depth", "12000"], ", 5 without the reference (no cast spans it), 1 empty"),
])
def test_table_with_missing_values_against_the_independent_computation(batch, tmp_path, options, counts):
    (tmp_path / "casts.csv").write_text(table_text(CASTS))
    done = run_batch(batch, tmp_path, "casts.csv", "--levels", "all", *options)
    assert done.returncode == 0, done.stderr
    levels = sum(len(levels) for _, levels in CASTS)
    assert summary_counts(done.stderr) == ("6", str(levels), "0", counts)
    checked = check("--levels", "all", *options, "--csv", tmp_path / "casts.csv", tmp_path / "casts.out.csv")
    assert checked.returncode == 0 and "6 casts" in checked.stdout, checked.stderr

    rows = (tmp_path / "casts.out.csv").read_text().splitlines()
    land = [row for row in rows if row.startswith("land,")]
    assert land and all(row.endswith(",nan,nan,nan,nan,nan") for row in land)


def test_an_empty_field_is_an_error_without_skip_missing(batch, tmp_path):
    (tmp_path / "casts.csv").write_text(table_text(CASTS[:2]))
    done = run_batch(batch, tmp_path, "casts.csv", "--levels", "all", "--reference-depth", REFERENCE)
    assert done.returncode == 1
    assert "cast gappy: error 64 (input conversion error), line 100, column 12, level 1" in done.stderr.decode()
    assert summary_counts(done.stderr) == ("2", "98", "1", ", 0 without the reference")


def test_cast_files_with_nan_levels_and_a_reference_depth(batch, tmp_path):
    casts = {
        "nan": [(z, "NaN" if i in (0, 50) else s, t) for i, (z, s, t) in enumerate(perturbed(7))],
        "shallow": perturbed(8)[:60] + [("NaN", "NaN", "NaN")] * 38,
        "plain": perturbed(9),
    }
    for name, levels in casts.items():
        (tmp_path / f"{name}.dat").write_text(levels_text(levels))
    options = ["--skip-missing", "--reference-depth", REFERENCE]
    done = run_batch(batch, tmp_path, *(f"{name}.dat" for name in casts), *options)
    assert done.returncode == 0, done.stderr
    assert summary_counts(done.stderr) == ("3", str(3 * 98), "0", ", 1 without the reference, 0 empty")
    for name in casts:
        checked = check(*options, tmp_path / f"{name}.dat", tmp_path / f"{name}.out.txt")
        assert checked.returncode == 0, (name, checked.stderr)
    # Without the reference, the levels are computed and the anomaly is missing.
    shallow = (tmp_path / "shallow.out.txt").read_text().splitlines()
    assert all(line.endswith("NaN") for line in shallow[1:])
    assert not shallow[1].split()[3] == "NaN"

    # Without the options, the NaN goes through as the program lets it.
    done = run_batch(batch, tmp_path, "plain.dat", "nan.dat", "-o", "plain")
    assert done.returncode == 0 and summary_counts(done.stderr)[3] == ""
    for name in ("plain", "nan"):
        assert check(tmp_path / f"{name}.dat", tmp_path / "plain" / f"{name}.out.txt").returncode == 0


def test_velocities_relative_to_the_reference_are_those_of_the_casts_cut_there(batch, tmp_path):
    """A table with gaps under --skip-missing --reference-depth gives the velocities of the same table
    with the missing rows left out and every cast cut at the reference depth."""
    casts = [(name, levels) for name, levels in CASTS if name in ("full", "gappy", "nan")]
    (tmp_path / "gaps.csv").write_text(table_text(casts, lat_lon=True))
    cut = [(name, [level for level in levels if "" not in level and "NaN" not in level
                   and float(level[0]) <= float(REFERENCE)]) for name, levels in casts]
    (tmp_path / "cut.csv").write_text(table_text(cut, lat_lon=True))
    done = run_batch(batch, tmp_path, "gaps.csv", "--levels", "all", "--velocities", "--skip-missing",
                     "--reference-depth", REFERENCE)
    assert done.returncode == 0, done.stderr
    done = run_batch(batch, tmp_path, "cut.csv", "--levels", "all", "--velocities")
    assert done.returncode == 0, done.stderr
    gaps = (tmp_path / "gaps.velocities.csv").read_text().splitlines()
    assert gaps == (tmp_path / "cut.velocities.csv").read_text().splitlines()
    assert gaps[-1].split(",")[6:8] == [REFERENCE.rstrip("0").rstrip("."), "0"]

    # A cast without the reference leaves a gap in the section: no velocities, the rest computed.
    (tmp_path / "shallow.csv").write_text(table_text(CASTS[:4], lat_lon=True))
    done = run_batch(batch, tmp_path, "shallow.csv", "--levels", "all", "--velocities", "--skip-missing",
                     "--reference-depth", REFERENCE)
    assert done.returncode == 1
    assert ("shallow.velocities.csv: not written: cast shallow does not reach the reference depth"
            in done.stderr.decode())
    assert (tmp_path / "shallow.out.csv").exists() and not (tmp_path / "shallow.velocities.csv").exists()


@pytest.mark.parametrize("depth", ["abc", "nan", "inf", "10m", ""])
def test_reference_depth_must_be_a_number(batch, tmp_path, depth):
    (tmp_path / "x.dat").write_text(levels_text(perturbed(0)))
    done = run_batch(batch, tmp_path, "x.dat", "--reference-depth", depth)
    assert done.returncode == 2
    assert b"--reference-depth" in done.stderr
    assert not (tmp_path / "x.out.txt").exists()


def test_a_reference_pressure_between_levels_is_the_independent_computation(batch, tmp_path):
    import check_results  # noqa: E402  the independent computation, on the path test_batch set

    casts = CASTS[:3]
    (tmp_path / "casts.csv").write_text(table_text(casts))
    done = run_batch(batch, tmp_path, "casts.csv", "--levels", "all", "--skip-missing", "--reference-pressure",
                     "1000")
    assert done.returncode == 0, done.stderr
    assert summary_counts(done.stderr) == ("3", str(3 * 98), "0", ", 0 without the reference, 0 empty")
    rows = [row.split(",") for row in (tmp_path / "casts.out.csv").read_text().splitlines()[1:]]
    for name, levels in casts:
        got = [float(row[-1]) for row in rows if row[0] == name]
        parsed = [tuple(float(x) if x else float("nan") for x in level) for level in levels]
        want = check_results.valid_quantities(parsed, skip_missing=True, reference_pressure=1000 * 1e4)[4]
        assert [x.hex() for x in got] == [x.hex() for x in want], name
    both = run_batch(batch, tmp_path, "casts.csv", "--reference-depth", "100", "--reference-pressure", "100")
    assert (both.returncode, both.stderr) == (
        2, b"pycnova-batch: --reference-depth and --reference-pressure: one or the other\n")

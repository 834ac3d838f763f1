"""pycnova-batch --velocities: the velocities CSV of a table with positions against the independent
computation of tools/check/check_geostrophic.py, bit for bit; the same with one and eight workers; a
section without an answer named, its file never written, the other results whole; an interrupted
run leaves none."""
import csv
import math
import signal
import subprocess
import sys
import time

import pytest

from conftest import ROOT, default_signals
from test_batch import batch, run_batch  # noqa: F401  the batch fixture and its runner

sys.path[:0] = [str(ROOT / "tools" / d) for d in ("check", "plot", "ci")]
import check_geostrophic  # noqa: E402  the independent computation
import sections  # noqa: E402

WORKED = [(0.0, 35.0, 20.0), (500.0, 34.8, 8.0), (1000.0, 34.6, 4.0)]
HEADER = "first,second,mid_lat,mid_lon,distance,along,depth,velocity,geopotential_first,geopotential_second"


def rows_of(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def expected_rows(stations, ids):
    """The rows the independent computation gives, numbers as the shortest round-trip decimals."""
    out = []
    for k, (along, (mid_lat, mid_lon, distance, _, rows)) in enumerate(check_geostrophic.section(stations)):
        for z, v in rows:
            out.append([ids[k], ids[k + 1], mid_lat, mid_lon, distance, along, z, v])
    return out


def parsed(rows):
    return [[r[0], r[1], *(float(x) for x in r[2:8])] for r in rows]


def same(got, want):
    """Rows equal with every number by its bits (the sign of a zero included)."""
    return len(got) == len(want) and all(
        a[:2] == b[:2] and all(x == y and math.copysign(1, x) == math.copysign(1, y) for x, y in zip(a[2:], b[2:]))
        for a, b in zip(got, want))


@pytest.mark.parametrize("name", ["check", "example"])
def test_velocities_are_the_independent_computations_bits(batch, tmp_path, name):
    if name == "check":
        pytest.importorskip("gsw")  # the check casts ship with python3-gsw
    stations = sections.check_section() if name == "check" else sections.example_section()
    sections.write_casts(stations, tmp_path / f"{name}.csv")
    done = run_batch(batch, tmp_path, "--levels", "all", "--velocities", f"{name}.csv")
    assert done.returncode == 0, done.stderr
    rows = rows_of(tmp_path / f"{name}.velocities.csv")
    assert ",".join(rows[0]) == HEADER
    ids = [f"cast{k + 1}" for k in range(len(stations))]
    assert same(parsed(rows[1:]), expected_rows(stations, ids))
    # The casts' own results are written as without the option.
    assert (tmp_path / f"{name}.out.csv").exists()


def test_one_and_eight_workers_write_the_same_across_many_units(batch, tmp_path):
    base = sections.example_section()
    # 120 stations a quarter degree apart, the eddy's copies over and over: rows of several units.
    stations = [(11.0, 142.0 + 0.25 * k, base[k % len(base)][2]) for k in range(120)]
    sections.write_casts(stations, tmp_path / "long.csv")
    assert (tmp_path / "long.csv").stat().st_size > 3 * 128 * 1024  # units of 128 KiB at least
    outputs = []
    for jobs in ("1", "8"):
        done = run_batch(batch, tmp_path, "--levels", "all", "--velocities", "-j", jobs, "-o", f"out{jobs}",
                         "long.csv")
        assert done.returncode == 0, done.stderr
        outputs.append((tmp_path / f"out{jobs}" / "long.velocities.csv").read_bytes())
    assert outputs[0] == outputs[1]
    rows = rows_of(tmp_path / "out1" / "long.velocities.csv")[1:]
    assert same(parsed(rows), expected_rows(stations, [f"cast{k + 1}" for k in range(120)]))


@pytest.mark.parametrize("option", ["--reference-depth", "--skip-missing"])
def test_a_reference_between_levels_refers_each_pair_to_it(batch, tmp_path, option):
    """With a reference depth of 1000 m between the example's levels (and a level of its own at the
    fourth station), every pair ends at 1000 m with velocity 0, each cast's anomaly that of its own
    result there, and the rows are the independent computation's bits."""
    stations = sections.example_section()
    lat, lon, levels = stations[3]
    a = max(k for k, level in enumerate(levels) if level[0] < 1000.0)
    stations[3] = (lat, lon, levels[:a + 1] + [(1000.0, *levels[a][1:])] + levels[a + 1:])
    sections.write_casts(stations, tmp_path / "ref.csv")
    args = ["--reference-depth", "1000"] + (["--skip-missing"] if option == "--skip-missing" else [])
    done = run_batch(batch, tmp_path, "--levels", "all", "--velocities", *args, "ref.csv")
    assert done.returncode == 0, done.stderr
    rows = parsed(rows_of(tmp_path / "ref.velocities.csv")[1:])
    want = []
    for k, (along, (mid_lat, mid_lon, distance, _, pair)) in enumerate(
            check_geostrophic.section(stations, reference_depth=1000.0)):
        want += [[f"cast{k + 1}", f"cast{k + 2}", mid_lat, mid_lon, distance, along, z, v] for z, v in pair]
    assert same(rows, want)
    ends = [r for k, r in enumerate(rows) if k + 1 == len(rows) or rows[k + 1][:2] != r[:2]]
    assert len(ends) == len(stations) - 1 and all(r[6:8] == [1000.0, 0.0] for r in ends)
    assert check_geostrophic.compare(tmp_path / "ref.velocities.csv", tmp_path / "ref.csv", 1000.0) == 0
    # Each pair's anomalies are those of its casts' own results, where both have a level.
    result = {}
    with open(tmp_path / "ref.out.csv", newline="") as f:
        for r in csv.DictReader(f):
            result[(r["cast"], float(r["depth"]))] = r["geopotential_anomaly"]
    for r in rows_of(tmp_path / "ref.velocities.csv")[1:]:
        for cast, d in ((r[0], r[8]), (r[1], r[9])):
            if (cast, float(r[6])) in result:
                assert float(result[(cast, float(r[6]))]) == float(d), r


def table(path, casts):
    """A casts CSV from [(id, lat, lon, levels), ...]; lat and lon may differ by level as a list."""
    lines = ["cast,lat,lon,depth,salinity,temperature"]
    for cast, lat, lon, levels in casts:
        for i, (z, s, t) in enumerate(levels):
            la = lat[i] if isinstance(lat, list) else lat
            lines.append(f"{cast},{la},{lon},{z},{s},{t}")
    path.write_text("\n".join(lines) + "\n")


SHALLOW = [(0.0, 35.0, 5.0), (10.0, 35.0, 4.0)]
OFFSET = [(5.0, 35.0, 5.0), (15.0, 35.0, 4.0)]
BAD_NUMBER = [(0.0, 35.0, 5.0), (10.0, "abc", 4.0)]
SAME_PLACE = "casts a and b: the two stations are at the same position, so there is no distance"


@pytest.mark.parametrize("casts, reason", [
    ([("a", 10, 0, WORKED), ("b", 1, 0, WORKED), ("c", -1, 0, WORKED)],
     "casts b and c: the stations' mid-latitude is on the equator, where the Coriolis parameter is 0"),
    ([("a", 10, 0, WORKED), ("b", 10, 0, WORKED)], SAME_PLACE),
    ([("a", 10, -20, WORKED), ("b", 10, 340, WORKED)], SAME_PLACE),
    ([("a", 10, 0, SHALLOW), ("b", 11, 0, OFFSET)],
     "casts a and b: the two casts share no depth; --grid STEP computes the velocity on common depths"),
    ([("a", 10, 0, WORKED), ("b", 95, 0, WORKED)],
     "casts a and b: a station's position is not a latitude from -90 to 90 and a longitude from -360 to 360 degrees"),
    ([("a", 10, 0, WORKED), ("b", [11, 11, 12], 0, WORKED)],
     "cast b, line 7: lat and lon are not the same numbers on every row"),
    # A missing position is named by its cast and row, not taken for a position that moves.
    ([("a", 10, 0, WORKED), ("b", "nan", 0, WORKED)], 'cast b, line 5: lat is "nan", not a number of degrees'),
    ([("a", 10, 0, WORKED), ("b", [11, 11, ""], 0, WORKED)], "cast b, line 7: lat is empty"),
    ([("a", 10, 0, WORKED), ("b", 11, "-inf", WORKED)], 'cast b, line 5: lon is "-inf", not a number of degrees'),
    ([("a", 10, "east", WORKED), ("b", 11, 0, WORKED)], 'cast a, line 2: lon is "east", not a number of degrees'),
    ([("a", 10, 0, WORKED), ("b", 11, 0, BAD_NUMBER), ("c", 12, 0, WORKED)], "cast b failed"),
    ([("a", 10, 0, WORKED)], "a section needs two stations at least"),
])
def test_a_section_without_an_answer_is_named_and_never_written(batch, tmp_path, casts, reason):
    table(tmp_path / "casts.csv", casts)
    earlier = b"an earlier run's velocities\n"
    (tmp_path / "casts.velocities.csv").write_bytes(earlier)
    done = run_batch(batch, tmp_path, "--levels", "all", "--velocities", "casts.csv")
    assert done.returncode == 1
    lines = done.stderr.decode().splitlines()
    said = [line for line in lines if "velocities" in line]
    assert said == ["pycnova-batch: casts.csv -> casts.velocities.csv: not written: " + reason], lines
    assert (tmp_path / "casts.velocities.csv").read_bytes() == earlier
    assert not list(tmp_path.glob(".*.tmp"))
    # The casts' own results do not depend on the velocities.
    assert (tmp_path / "casts.out.csv").exists()


def test_velocities_need_positions_and_refuse_the_run_without_them(batch, tmp_path):
    (tmp_path / "casts.csv").write_text("cast,depth,salinity,temperature\na,0,35,5\na,10,35,4\n")
    done = run_batch(batch, tmp_path, "--levels", "all", "--velocities", "casts.csv")
    assert done.returncode == 2
    assert b'casts.csv: has no column "lat" in its header line (--velocities needs lat and lon)' in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["casts.csv"]
    # A table that would write its velocities over an input is refused too.
    table(tmp_path / "x.csv", [("a", 10, 0, WORKED), ("b", 11, 0, WORKED)])
    table(tmp_path / "x.velocities.csv", [("a", 10, 0, WORKED), ("b", 11, 0, WORKED)])
    done = run_batch(batch, tmp_path, "--levels", "all", "--velocities", "x.csv", "x.velocities.csv")
    assert done.returncode == 2 and b"would replace the input" in done.stderr


def test_cast_ids_with_commas_are_quoted(batch, tmp_path):
    (tmp_path / "casts.csv").write_text(
        "cast,lat,lon,depth,salinity,temperature\n"
        + "".join(f'"st 1, a",30.0,0,{z},{s},{t}\n' for z, s, t in WORKED)
        + "".join(f'"st ""2""",30.0,1,{z},{s},{t}\n' for z, s, t in WORKED))
    done = run_batch(batch, tmp_path, "--levels", "all", "--velocities", "casts.csv")
    assert done.returncode == 0, done.stderr
    rows = rows_of(tmp_path / "casts.velocities.csv")[1:]
    assert [r[:2] for r in rows] == [["st 1, a", 'st "2"']] * 3
    assert [float(r[6]) for r in rows] == [0, 500, 1000] and float(rows[-1][7]) == 0


def test_interrupt_leaves_no_velocities_file(batch, tmp_path, windows):
    levels = sections.example_section()[4][2]
    lines = ["cast,lat,lon,depth,salinity,temperature"]
    for k in range(20000):
        lines += [f"k{k:05},11,{100 + 0.01 * k:.2f},{z},{s},{t}" for z, s, t in levels]
    (tmp_path / "big.csv").write_text("\n".join(lines) + "\n")
    proc = subprocess.Popen(batch + ["--levels", "all", "--velocities", "-j", "1", "big.csv"], cwd=tmp_path,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_signals)
    time.sleep(0.4 if not windows else 1.5)
    proc.send_signal(signal.SIGINT)
    _, err = proc.communicate(timeout=60)
    if proc.returncode == 0 and b"interrupted" not in err:
        pytest.skip("the run ended before the interrupt")
    assert proc.returncode != 0 and b"interrupted" in err
    assert not (tmp_path / "big.velocities.csv").exists() and not (tmp_path / "big.out.csv").exists()
    assert not list(tmp_path.glob(".*.tmp"))

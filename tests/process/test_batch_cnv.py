"""pycnova-batch on CTD .cnv files written here: each file's profile bit for bit the CSV path's on the
same levels, the faults of a file named with their line while the others go on, the downcast rule,
the column choice, and the section of a cruise: stations in order, positions from each source, the
velocities the table path gives, a station without a position and pairs without a shared depth."""
import csv
import os
import re
import resource
import subprocess

import numpy as np

import pytest

from conftest import default_signals
from test_batch import batch, run_batch, tree_files  # noqa: F401  the batch fixture and its runner
import test_batch_netcdf as nctest  # its check_netcdf and netCDF4, where python3-netcdf4 is installed
from test_batch_netcdf import has_netcdf, netcdf_build  # noqa: F401  the fixture that skips without NetCDF

BAD = "-9.990e-29"


def field(x):
    return f"{x:>11}"


def cnv_text(rows, *, names=("prDM", "t090C", "sal00", "depSM"), top="", start=None, station=None,
             end="\n", extra=""):
    """A .cnv file: a ship profiler's header with the lines of `top`, then the rows in 11-character
    columns (a row given as a str is written as it is)."""
    long = {"prDM": "Pressure, Digiquartz [db]", "t090C": "Temperature [ITS-90, deg C]",
            "sal00": "Salinity, Practical [PSU]", "depSM": "Depth [salt water, m]",
            "depFM": "Depth [fresh water, m]", "t068C": "Temperature [IPTS-68, deg C]"}
    lines = ["* Ship CTD Data File:", "* FileName = C:\\data\\cast.hex"]
    lines += [line for line in top.splitlines() if line]
    if station is not None:
        lines.append(f"** Station: {station}")
    lines.append(f"# nquan = {len(names)}")
    lines.append(f"# nvalues = {len(rows)}")
    lines += [f"# name {i} = {n}: {long.get(n, n)}" for i, n in enumerate(names)]
    lines.append("# interval = decibars: 1")
    if start:
        lines.append(f"# start_time = {start} [NMEA time, header]")
    lines.append(f"# bad_flag = {BAD}")
    lines += [line for line in extra.splitlines() if line]
    lines.append("# file_type = ascii")
    lines.append("*END*")
    for row in rows:
        lines.append(row if isinstance(row, str) else "".join(field(x) for x in row))
    return end.join(lines) + end


def levels(n, offset=0.0, warm=0.0):
    """(depth, salinity, temperature) of n levels every 10 m from `offset`."""
    return [(f"{offset + 10 * k:.3f}", f"{33.5 + 0.05 * k:.4f}", f"{15 + warm - 0.5 * k:.4f}") for k in range(n)]


def ship_rows(lv):
    """prDM, t090C, sal00, depSM rows of the levels; pressure a made-up figure."""
    return [(z, t, s, z) for z, s, t in lv]


def rows_of(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


NMEA = "* NMEA Latitude = 36 48.01 N\n* NMEA Longitude = 121 53.17 W\n"


def test_profile_is_the_csv_paths_on_the_same_levels(batch, tmp_path):
    lv = levels(12)
    rows = ship_rows(lv)
    rows[3] = (lv[3][0], BAD, lv[3][1], lv[3][0])          # temperature missing
    rows[7] = (lv[7][0], lv[7][2], lv[7][1], BAD)          # depth missing
    rows[5] = "     50.000-1.23456789    33.7500     50.000"  # a value filling its column
    lv[5] = ("50.000", "33.7500", "-1.23456789")
    (tmp_path / "st1.cnv").write_bytes(cnv_text(rows, top=NMEA, end="\r\n").encode())
    valid = [level for k, level in enumerate(lv) if k not in (3, 7)]
    (tmp_path / "same.csv").write_text("cast,depth,salinity,temperature\n" +
                                       "".join(f"a,{z},{s},{t}\n" for z, s, t in valid))
    result = run_batch(batch, tmp_path, "st1.cnv", "same.csv", "--levels", "all")
    assert result.returncode == 0, result.stderr
    got = rows_of(tmp_path / "st1.out.csv")
    want = rows_of(tmp_path / "same.out.csv")
    assert got[0] == ["depth", "salinity", "temperature", "density", "pressure", "reference_density",
                      "specific_volume_anomaly", "geopotential_anomaly"]
    assert len(got) == 13
    assert got[4][2] == "nan" and all(x == "nan" for x in got[4][3:])
    assert got[8][0] == "nan"
    kept = [row for k, row in enumerate(got[1:]) if k not in (3, 7)]
    assert [row[3:] for row in kept] == [row[4:] for row in want[1:]]
    assert [[float(x) for x in row[:3]] for row in kept] == [[float(x) for x in row[1:4]] for row in want[1:]]


def test_a_file_that_cannot_be_read_fails_alone_named_with_its_line(batch, tmp_path):
    cruise = tmp_path / "cruise"
    cruise.mkdir()
    lv = levels(5)
    (cruise / "good.cnv").write_text(cnv_text(ship_rows(lv), top=NMEA))
    (cruise / "binary.cnv").write_bytes(
        b"* x\n# nquan = 4\n# file_type = binary\n*END*\n" + bytes(range(256)))
    (cruise / "empty.cnv").write_text(cnv_text([]).replace("# nvalues = 0\n", ""))
    (cruise / "conductivity.cnv").write_text(cnv_text([(z, t, s) for z, s, t in lv], names=("c0S/m", "t090C", "sal00")))
    raw = ship_rows(lv) + ship_rows(lv[2:4][::-1])  # down to 40 m, then back up to 30 and 20
    (cruise / "raw.cnv").write_text(cnv_text(raw))
    (cruise / "typo.cnv").write_text(cnv_text(ship_rows(lv)).replace("   33.6000", "   33.6O00"))
    (cruise / "columns.cnv").write_text(cnv_text(ship_rows(lv)).replace("# nquan = 4", "# nquan = 5"))
    (cruise / "mac.cnv").write_bytes(cnv_text(ship_rows(lv), top=NMEA, end="\r").encode())  # CR line ends
    result = run_batch(batch, tmp_path, "cruise", "-j", "3")
    assert result.returncode == 1
    err = result.stderr.decode()
    lines = err.splitlines()
    assert lines[:-1] == [
        "pycnova-batch: cruise/binary.cnv: line 3: a binary .cnv file (file_type = binary): only text files can be read",
        "pycnova-batch: cruise/columns.cnv: line 12: the header's nquan is not its number of # name lines "
        "(nquan = 5 and 4 name lines)",
        "pycnova-batch: cruise/conductivity.cnv: line 11: no depth or pressure column (depSM, depFM, depS, depF, "
        "depSF, prDM, prdM, prSM, prM, pr, prDE or prdE) (the columns are c0S/m, t090C, sal00); choose a depth "
        "column with --column depth=NAME",
        "pycnova-batch: cruise/empty.cnv: line 11: a header and no data lines",
        "pycnova-batch: cruise/raw.cnv: line 18: depth not strictly increasing (depth 30 after 40); "
        "--downcast keeps the way down of a raw cast",
        'pycnova-batch: cruise/typo.cnv: line 15, column 27: a value that is not a number (column sal00), at "33.6O00"',
    ]
    assert "8 casts, 10 levels, 6 failed" in lines[-1]
    assert sorted(p.name for p in cruise.glob("*.out.csv")) == ["good.out.csv", "mac.out.csv"]
    assert (cruise / "mac.out.csv").read_bytes() == (cruise / "good.out.csv").read_bytes()

    # The downcast rule reads the raw cast.
    result = run_batch(batch, tmp_path, "cruise/raw.cnv", "--downcast")
    assert result.returncode == 0, result.stderr
    assert result.stderr.decode().splitlines()[0] == "pycnova-batch: cruise/raw.cnv: --downcast left out 2 of 7 levels"
    assert len(rows_of(cruise / "raw.out.csv")) == 6


def test_a_header_position_that_cannot_be_read_is_named(batch, tmp_path):
    """An NMEA latitude past the pole, minutes of 60 and a longitude past 180 E are named with their
    line, and the station takes its position from the lines that can be read, or has none."""
    user = "** Latitude: 36.9\n** Longitude: -121.8"
    (tmp_path / "pole.cnv").write_text(cnv_text(ship_rows(levels(3)), top="* NMEA Latitude = 91 00.00 N\n"
                                                "* NMEA Longitude = 121 53.17 W\n" + user))
    (tmp_path / "minutes.cnv").write_text(cnv_text(ship_rows(levels(3)), top="* NMEA Latitude = 36 60.00 N\n"
                                                   "* NMEA Longitude = 121 53.17 W\n" + user))
    (tmp_path / "east.cnv").write_text(cnv_text(ship_rows(levels(3)), top="* NMEA Latitude = 36 48.01 N\n"
                                                "* NMEA Longitude = 181 00.00 E"))
    rule = ("cannot be read as a position (a latitude within 90 degrees, a longitude within 180 degrees E or W, "
            "minutes under 60) and is left out")
    result = run_batch(batch, tmp_path, "pole.cnv", "minutes.cnv", "east.cnv", "--verbose")
    assert result.returncode == 0, result.stderr
    assert result.stderr.decode().splitlines()[:-1] == [
        f"pycnova-batch: pole.cnv: line 3: * NMEA Latitude = 91 00.00 N {rule}",
        "pycnova-batch: pole.cnv: position 36.9, -121.8 from the user header",
        f"pycnova-batch: minutes.cnv: line 3: * NMEA Latitude = 36 60.00 N {rule}",
        "pycnova-batch: minutes.cnv: position 36.9, -121.8 from the user header",
        f"pycnova-batch: east.cnv: line 4: * NMEA Longitude = 181 00.00 E {rule}",
        "pycnova-batch: east.cnv: no position",
    ]


def short_row(text):
    """The file with its data line of 30 m cut to three values."""
    lines = text.splitlines()
    k = next(i for i, line in enumerate(lines) if line.split()[:1] == ["30.000"])
    lines[k] = " ".join(lines[k].split()[:3])
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("make,args,line", [
    (lambda good: good.split("*END*")[0], [], "line 13: no *END* line closes the header"),
    (lambda good: "* x\n# nquan = 0\n*END*\n 1 2 3\n", [], "line 3: the header names no columns (# name lines)"),
    (short_row, [], "line 18, column 23: a data line without one value for each column (3 values where the "
                    "header names 4 columns)"),
    (lambda good: good, ["--column", "salinity=sal11"],
     "line 14: no such column (salinity sal11: the columns are prDM, t090C, sal00, depSM); choose columns "
     "with --column depth=NAME,salinity=NAME,temperature=NAME"),
], ids=["no-end", "no-columns", "value-count", "no-such-column"])
def test_a_file_s_fault_is_its_whole_line_and_fails_the_run(batch, tmp_path, make, args, line):
    (tmp_path / "st.cnv").write_text(make(cnv_text(ship_rows(levels(5)), top=NMEA)))
    result = run_batch(batch, tmp_path, "st.cnv", *args)
    assert result.returncode == 1
    assert result.stderr.decode().splitlines()[:-1] == [f"pycnova-batch: st.cnv: {line}"]
    assert not (tmp_path / "st.out.csv").exists()


@pytest.mark.parametrize("args,message", [
    (["--column", "depth"], "--column: \"depth\" is not KEY=NAME (depth=, salinity=, temperature=)"),
    (["--column", "pressure=prDM"], "--column: unknown key \"pressure\" (depth, salinity or temperature)"),
    (["--grid", "0"], "--grid: must be a positive number of metres"),
    (["--grid", "-5"], "--grid: must be a positive number of metres"),
    (["--grid", "nan"], "--grid: must be a positive number of metres"),
    (["--grid", "inf"], "--grid: must be a positive number of metres"),
    (["--grid", "0x10"], "--grid: must be a positive number of metres"),
    (["--grid", "1e999"], "--grid: must be a positive number of metres"),
    (["--position", "none.csv"], "--position none.csv: cannot be read: "),  # then the system's reason
    (["--position", "two.csv"], "--position two.csv: line 2: not a row of three fields file,lat,lon"),
    (["--position", "north.csv"], '--position north.csv: line 1: not a latitude and a longitude, at "a.cnv,north,10"'),
])
def test_usage_errors(batch, tmp_path, args, message):
    (tmp_path / "a.cnv").write_text(cnv_text(ship_rows(levels(3)), top=NMEA))
    (tmp_path / "two.csv").write_text("file,lat,lon\na.cnv,54\n")
    (tmp_path / "north.csv").write_text("a.cnv,north,10\n")
    result = run_batch(batch, tmp_path, "a.cnv", *args)
    assert result.returncode == 2
    lines = result.stderr.decode().splitlines()
    if message.endswith(": "):
        assert len(lines) == 1 and lines[0].startswith("pycnova-batch: " + message), lines
    else:
        assert lines == ["pycnova-batch: " + message]
    assert not (tmp_path / "a.out.csv").exists()


@pytest.mark.parametrize("rows,line", [
    ("a.cnv,54,10\nposf/a.cnv,1,2\nb.cnv,3,4\na.cnv,55,11\n", "lines 1 and 4 both give the position of a.cnv"),
    ("file,lat,lon\nposf/a.cnv,1,2\na.cnv,3,4\n", "lines 2 and 3 both give the position of posf/a.cnv"),
])
def test_a_position_file_gives_each_station_one_position(batch, tmp_path, rows, line):
    """Two rows for one station, by one name or by its path and its file's name, are refused
    before any work, both rows named."""
    (tmp_path / "posf").mkdir()
    (tmp_path / "posf" / "a.cnv").write_text(cnv_text(ship_rows(levels(3))))
    (tmp_path / "p.csv").write_text(rows)
    result = run_batch(batch, tmp_path, "posf/a.cnv", "--position", "p.csv")
    assert (result.returncode, result.stderr.decode()) == (2, f"pycnova-batch: --position p.csv: {line}\n")
    assert not (tmp_path / "posf" / "a.out.csv").exists()


def address_space_limit_works(batch):
    """Whether the program can run under an address-space limit: not a sanitizer build, which
    reserves more address space than any limit allows, nor the Windows build."""
    program = open(batch[-1], "rb").read()
    return not batch[-1].lower().endswith(".exe") and b"__asan_init" not in program and b"__tsan_init" not in program


def limited_to(megabytes):
    def limit():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
    return limit


@pytest.mark.parametrize("case,named", [
    ("device", r"big\.cnv: line 1: a line too long to be read \(more than 16777216 bytes\)"),
    ("endless", r"big\.cnv: (line \d+: out of memory for the values read|error 98 \(cannot allocate memory for the "
                r"file buffer - out of memory\))"),
])
def test_a_station_without_bound_is_its_own_failure(batch, tmp_path, case, named):
    """Under a 300 MiB address space: a station that is /dev/zero (one line without end) fails with
    its line, one whose levels never end (a pipe) fails out of memory; each is named, nothing is
    left of it, and the next station is computed."""
    if not address_space_limit_works(batch):
        pytest.skip("no address-space limit under wine or a sanitizer")
    (tmp_path / "ok.cnv").write_text(cnv_text(ship_rows(levels(3)), top=NMEA))
    writer = None
    if case == "device":
        (tmp_path / "big.cnv").symlink_to("/dev/zero")
    else:
        os.mkfifo(tmp_path / "big.cnv")
        row = "".join(field(x) for x in ("1.000", "15.000", "33.500", "1.000"))
        writer = subprocess.Popen(f'exec > big.cnv; printf "%s" "$HEADER"; exec yes "{row}"', shell=True,
                                  cwd=tmp_path, env={**os.environ, "HEADER": cnv_text([]).replace("# nvalues = 0\n", "")},
                                  preexec_fn=default_signals, stderr=subprocess.DEVNULL)
    try:
        done = subprocess.run(batch + ["big.cnv", "ok.cnv"], cwd=tmp_path, capture_output=True, timeout=120,
                              preexec_fn=limited_to(300))
    finally:
        if writer is not None:
            writer.kill()
            writer.wait()
    assert done.returncode == 1, done.stderr
    lines = done.stderr.decode().splitlines()
    assert re.fullmatch("pycnova-batch: " + named, lines[0]), lines
    assert lines[1].startswith("pycnova-batch: 2 casts, 3 levels, 1 failed"), lines
    assert sorted(p.name for p in tmp_path.iterdir()) == ["big.cnv", "ok.cnv", "ok.out.csv"]


def test_a_position_file_without_bound_is_refused_with_its_line(batch, tmp_path):
    if not address_space_limit_works(batch):
        pytest.skip("no address-space limit under wine or a sanitizer")
    (tmp_path / "ok.cnv").write_text(cnv_text(ship_rows(levels(3))))
    done = subprocess.run(batch + ["ok.cnv", "--position", "/dev/zero"], cwd=tmp_path, capture_output=True,
                          timeout=120, preexec_fn=limited_to(300))
    assert (done.returncode, done.stderr.decode()) == (
        2, "pycnova-batch: --position /dev/zero: line 1: longer than 16777216 bytes\n")
    assert not (tmp_path / "ok.out.csv").exists()


@pytest.mark.parametrize("args,refusal", [
    (["a/s.cnv", "a/s.csv"], "a/s.csv and a/s.cnv would both write a/s.out.csv"),
    (["a", "a/s.csv"], "a/s.csv and a/s.cnv would both write a/s.out.csv"),
    (["a/s.cnv", "b/s.cnv", "-o", "out"], "a/s.cnv and b/s.cnv would both write out/s.out.csv"),
    (["a/s.cnv", "a/s.out.csv"], "the result of a/s.cnv would replace the input a/s.out.csv"),
    (["a/s.cnv", "b/s.cnv", "a/velocities.csv", "--velocities"],
     "the result of a/s.cnv would replace the input a/velocities.csv"),
])
def test_a_station_and_another_input_never_share_a_result(batch, tmp_path, args, refusal):
    for name in ("a/s.cnv", "b/s.cnv"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_text(cnv_text(ship_rows(levels(3)), top=NMEA))
    for name in ("a/s.csv", "a/s.out.csv", "a/velocities.csv"):
        (tmp_path / name).write_text("cast,depth,salinity,temperature,lat,lon\nx,0,35,10,1,1\n")
    before = tree_files(tmp_path)
    result = run_batch(batch, tmp_path, *args)
    assert result.returncode == 2, result.stderr
    assert refusal in result.stderr.decode()
    assert tree_files(tmp_path) == before, "nothing is written before the refusal"
    assert not (tmp_path / "out").exists()


def cruise_of(tmp_path):
    """Three stations whose names are not in the order of their start times; positions from the NMEA
    lines, a user line in decimal degrees, and none (for --position)."""
    cruise = tmp_path / "cruise"
    cruise.mkdir()
    (cruise / "c_first.cnv").write_text(
        cnv_text(ship_rows(levels(8)), top="* NMEA Latitude = 36 48.00 N\n* NMEA Longitude = 121 53.00 W\n"
                 "** Latitude: 10 00.00 N", start="Aug 17 2019 08:00:00", station="12"))
    (cruise / "a_second.cnv").write_text(
        cnv_text(ship_rows(levels(6, warm=0.3)), top="** Lat: 36.9\n** Lon = 121.8 W", start="Aug 17 2019 11:30:00"))
    (cruise / "b_third.cnv").write_text(
        cnv_text(ship_rows(levels(7, warm=0.1)), start="Aug 18 2019 01:00:00", station="14"))
    return cruise


def test_a_cruise_section_in_order_with_each_positions_source(batch, tmp_path):
    cruise = cruise_of(tmp_path)
    (tmp_path / "positions.csv").write_text("file,lat,lon\nb_third.cnv,37 06.00 N,-121.7\n")
    results = {}
    for jobs in ("1", "8"):
        result = run_batch(batch, tmp_path, "cruise/", "--velocities", "--verbose", "--position", "positions.csv",
                           "-j", jobs)
        assert result.returncode == 0, result.stderr
        results[jobs] = ((cruise / "velocities.csv").read_bytes(), (cruise / "stations.csv").read_bytes(),
                         result.stderr.decode().splitlines()[:-1])
    assert results["1"] == results["8"]
    velocities, stations, verbose = results["1"]
    assert verbose == [
        "pycnova-batch: cruise/c_first.cnv: station 12: position 36.8, -121.88333333333334 from the NMEA header",
        "pycnova-batch: cruise/a_second.cnv: position 36.9, -121.8 from the user header",
        "pycnova-batch: cruise/b_third.cnv: station 14: position 37.1, -121.7 from the position file",
    ]
    listing = list(csv.reader(stations.decode().splitlines()))
    assert listing == [
        ["file", "station", "lat", "lon", "position_source", "start_time", "levels", "left_out"],
        ["c_first", "12", "36.8", "-121.88333333333334", "NMEA header", "Aug 17 2019 08:00:00", "8", "0"],
        ["a_second", "", "36.9", "-121.8", "user header", "Aug 17 2019 11:30:00", "6", "0"],
        ["b_third", "14", "37.1", "-121.7", "position file", "Aug 18 2019 01:00:00", "7", "0"],
    ]

    # The same casts as a table with positions give the same pairs through the table's path.
    table = ["cast,depth,salinity,temperature,lat,lon"]
    for name, n, warm, lat, lon in [("c_first", 8, 0.0, "36.8", "-121.88333333333334"),
                                    ("a_second", 6, 0.3, "36.9", "-121.8"), ("b_third", 7, 0.1, "37.1", "-121.7")]:
        table += [f"{name},{z},{s},{t},{lat},{lon}" for z, s, t in levels(n, warm=warm)]
    (tmp_path / "same.csv").write_text("\n".join(table) + "\n")
    result = run_batch(batch, tmp_path, "same.csv", "--levels", "all", "--velocities")
    assert result.returncode == 0, result.stderr
    want = rows_of(tmp_path / "same.velocities.csv")
    got = list(csv.reader(velocities.decode().splitlines()))
    assert got[0][:4] == ["first", "second", "first_station", "second_station"]
    assert [[r[0], r[1], *r[8:]] for r in got[1:]] == want[1:]
    assert [r[2:4] for r in got[1:]] == [["12", ""]] * 6 + [["", "14"]] * 6


def test_a_station_without_a_position_fails_named_and_its_pairs_have_no_velocity(batch, tmp_path):
    cruise = cruise_of(tmp_path)
    result = run_batch(batch, tmp_path, "cruise/c_first.cnv", "cruise/b_third.cnv", "cruise/a_second.cnv",
                       "--velocities")
    assert result.returncode == 1
    err = result.stderr.decode().splitlines()
    assert err[0] == ("pycnova-batch: cruise/b_third.cnv: no position for the section; give one in the header "
                      "(NMEA or ** Latitude:/Longitude: lines) or with --position FILE")
    assert "3 casts, 21 levels, 1 failed" in err[-1]
    assert rows_of(cruise / "velocities.csv")[1:] == []  # both pairs need the third station
    assert (cruise / "b_third.out.csv").exists()


def test_stations_without_a_shared_depth_need_the_grid(batch, tmp_path):
    (tmp_path / "p1.cnv").write_text(cnv_text(ship_rows(levels(10)), top=NMEA))
    (tmp_path / "p2.cnv").write_text(cnv_text(ship_rows(levels(10, offset=4.6, warm=0.2)),
                                              top="** Latitude: 37 00.00 N\n** Longitude: 121 50.00 W"))
    result = run_batch(batch, tmp_path, "p1.cnv", "p2.cnv", "--velocities")
    assert result.returncode == 1
    assert result.stderr.decode().splitlines()[:-1] == [
        "pycnova-batch: stations p1 and p2: the two casts share no depth; --grid STEP computes the velocity "
        "on common depths"]
    assert rows_of(tmp_path / "velocities.csv")[1:] == []

    result = run_batch(batch, tmp_path, "p1.cnv", "p2.cnv", "--velocities", "--grid", "20")
    assert result.returncode == 0, result.stderr
    rows = rows_of(tmp_path / "velocities.csv")[1:]
    assert [float(r[12]) for r in rows] == [20, 40, 60, 80]  # the span both have: 4.6 to 90
    assert float(rows[-1][13]) == 0 and all(float(r[13]) != 0 for r in rows[:-1])


def at(lat, lon):
    return f"** Latitude: {lat}\n** Longitude: {lon}"


@pytest.mark.parametrize("tops,line", [
    ([at("1 00.00 N", "10 00.00 E")], "a section needs two stations at least"),
    ([at("1 00.00 N", "10 00.00 E"), at("1 00.00 S", "10 30.00 E")],
     "stations s0 and s1: the stations' mid-latitude is on the equator, where the Coriolis parameter is 0"),
    ([at("1 00.00 N", "10 00.00 E"), at("95 00.00 N", "10 30.00 E")],
     "s1.cnv: no position for the section (line 3: ** Latitude: 95 00.00 N cannot be read); give one in the "
     "header (NMEA or ** Latitude:/Longitude: lines) or with --position FILE"),
], ids=["one-station", "equator", "no-position"])
def test_a_cruise_without_a_section_says_why_in_its_line(batch, tmp_path, tops, line):
    names = [f"s{k}.cnv" for k in range(len(tops))]
    for name, top in zip(names, tops):
        (tmp_path / name).write_text(cnv_text(ship_rows(levels(5)), top=top))
    result = run_batch(batch, tmp_path, *names, "--velocities")
    assert (result.returncode, result.stderr.decode().splitlines()[:-1]) == (1, ["pycnova-batch: " + line])


DEEP = [("west", 0.0, "36.8", "-121.9"), ("mid", 0.4, "36.9", "-121.8"), ("east", 0.1, "37.0", "-121.7")]


def deep_cruise(tmp_path):
    """Three stations with levels every 10 m from 0 to 1000 m, and the same casts as a table."""
    table = ["cast,depth,salinity,temperature,lat,lon"]
    for name, warm, lat, lon in DEEP:
        lv = [(f"{10 * k:.3f}", f"{33.5 + 0.01 * k:.4f}", f"{15 + warm - 0.1 * k:.4f}") for k in range(101)]
        (tmp_path / f"{name}.cnv").write_text(cnv_text(ship_rows(lv), top=f"** Latitude: {lat}\n** Longitude: {lon}"))
        table += [f"{name},{z},{s},{t},{lat},{lon}" for z, s, t in lv]
    (tmp_path / "same.csv").write_text("\n".join(table) + "\n")
    return [f"{name}.cnv" for name, *_ in DEEP]


def test_a_section_is_relative_to_the_reference_depth_as_a_tables_is(batch, tmp_path):
    stations = deep_cruise(tmp_path)
    result = run_batch(batch, tmp_path, *stations, "--velocities", "--reference-depth", "100")
    assert result.returncode == 0, result.stderr
    got = rows_of(tmp_path / "velocities.csv")[1:]
    result = run_batch(batch, tmp_path, "same.csv", "--levels", "all", "--velocities", "--reference-depth", "100")
    assert result.returncode == 0, result.stderr
    assert [[r[0], r[1], *r[8:]] for r in got] == rows_of(tmp_path / "same.velocities.csv")[1:]
    assert [float(r[12]) for r in got] == [10.0 * k for k in range(11)] * 2
    assert all(float(r[13]) == 0 for r in got if r[12] == "100") and float(got[0][13]) != 0

    # On a grid, each pair ends at the reference too, 0 there; a reference off the grid is refused.
    result = run_batch(batch, tmp_path, *stations, "--velocities", "--grid", "25", "--reference-depth", "100")
    assert result.returncode == 0, result.stderr
    grid = rows_of(tmp_path / "velocities.csv")[1:]
    assert [float(r[12]) for r in grid] == [0, 25, 50, 75, 100] * 2
    assert [float(r[13]) == 0 for r in grid] == [False, False, False, False, True] * 2
    result = run_batch(batch, tmp_path, *stations, "--velocities", "--grid", "30", "--reference-depth", "100")
    assert result.returncode == 2
    assert "--reference-depth: 100 is not a depth of the grid (--grid 30)" in result.stderr.decode()
    result = run_batch(batch, tmp_path, *stations, "--velocities", "--grid", "25", "--reference-pressure", "100")
    assert result.returncode == 2
    assert "--reference-pressure: not with --grid" in result.stderr.decode()


@pytest.mark.parametrize("reference,why", [
    (["--reference-depth", "75"], "no valid level at the reference depth"),  # between levels
    (["--reference-depth", "1500"], "no valid level at the reference depth"),  # below every station
    (["--reference-pressure", "75"], "no valid level at the reference pressure"),
])
def test_a_reference_no_station_has_a_level_at_leaves_the_section_without_velocities(batch, tmp_path, reference,
                                                                                      why):
    stations = deep_cruise(tmp_path)
    result = run_batch(batch, tmp_path, *stations, "--velocities", *reference)
    assert result.returncode == 1
    err = result.stderr.decode().splitlines()
    assert err[:3] == [f"pycnova-batch: {name}: {why} for the section" for name in stations]
    assert "3 casts, 303 levels, 3 failed" in err[-1]
    spanned = "3 without the reference (no cast spans it)" in err[-1]
    assert spanned == (reference[1] == "1500")  # a reference between levels is reached
    assert rows_of(tmp_path / "velocities.csv")[1:] == []
    assert (tmp_path / "west.out.csv").exists()


def test_a_fine_grid_is_written_in_bounded_memory_and_a_finer_one_is_refused(batch, tmp_path, windows):
    """--grid 0.005 on 1000 m casts gives 200001 rows a pair, 53 MB of velocities: written as they are
    made, within an address space of 120 MB (held whole, they need more). A step that would give a
    pair more than 10^6 depths fails that pair, named."""
    import resource
    import subprocess
    from conftest import default_signals
    from test_batch_inputs import address_space_limit_works
    stations = deep_cruise(tmp_path)

    def limited():
        default_signals()
        if address_space_limit_works(batch, windows):
            resource.setrlimit(resource.RLIMIT_AS, (120 << 20, 120 << 20))

    result = subprocess.run(batch + [*stations, "--velocities", "--grid", "0.005", "-j", "1"], cwd=tmp_path,
                            capture_output=True, timeout=120, preexec_fn=limited)
    assert result.returncode == 0, result.stderr
    with open(tmp_path / "velocities.csv") as f:
        assert sum(1 for _ in f) == 1 + 2 * 200001
    assert rows_of(tmp_path / "stations.csv")[1][0] == "west"

    result = run_batch(batch, tmp_path, *stations, "--velocities", "--grid", "0.0005")
    assert result.returncode == 1
    assert result.stderr.decode().splitlines()[:2] == [
        f"pycnova-batch: stations {a} and {b}: the grid's step gives the pair more than 1000000 depths"
        for a, b in (("west", "mid"), ("mid", "east"))]
    assert rows_of(tmp_path / "velocities.csv")[1:] == []


def test_the_cruise_tools_make_reads_as_a_section(batch, tmp_path):
    pytest.importorskip("gsw")
    import subprocess
    import sys
    from conftest import ROOT
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_cruise.py"), str(tmp_path / "cruise")], check=True,
                   timeout=120)
    result = run_batch(batch, tmp_path, "cruise", "--velocities", "--grid", "100")
    assert result.returncode == 0, result.stderr
    listing = rows_of(tmp_path / "cruise" / "stations.csv")
    assert [(r[0], r[1], r[4]) for r in listing[1:]] == [
        ("st01", "1", "NMEA header"), ("profiler", "P1", "user header"), ("st02", "2", "NMEA header")]
    pairs = {(r[0], r[1]) for r in rows_of(tmp_path / "cruise" / "velocities.csv")[1:]}
    assert pairs == {("st01", "profiler"), ("profiler", "st02")}
    # Bad-flag rows are missing levels: every output row is there, those rows NaN.
    out = rows_of(tmp_path / "cruise" / "st01.out.csv")
    assert len(out) == 46 and out[4][2] == "nan" and out[4][3] == "nan"


# ---- the cruise as one NetCDF collection -------------------------------------------------------------

def netcdf_cruise(tmp_path):
    """The three stations of cruise_of, the first with bad-flag rows, and a binary file that fails."""
    cruise = cruise_of(tmp_path)
    rows = ship_rows(levels(8))
    rows[2] = (rows[2][0], BAD, rows[2][2], rows[2][3])  # temperature missing
    rows[5] = (rows[5][0], rows[5][1], rows[5][2], BAD)  # depth missing
    (cruise / "c_first.cnv").write_text(
        cnv_text(rows, top="* NMEA Latitude = 36 48.00 N\n* NMEA Longitude = 121 53.00 W",
                 start="Aug 17 2019 08:00:00", station="12"))
    (cruise / "d_broken.cnv").write_text(cnv_text(ship_rows(levels(3))).replace("ascii", "binary"))
    return cruise


def test_a_cruise_as_one_collection_reads_back_with_the_same_bits(batch, netcdf_build, tmp_path):
    netCDF4, check_netcdf = nctest.netCDF4, nctest.check_netcdf
    cruise = netcdf_cruise(tmp_path)
    (tmp_path / "out").mkdir()  # the collection's directory is not made (test_netcdf_refusals)
    result = run_batch(batch, tmp_path, "cruise", "--netcdf", "out/cruise.nc", "--reference-depth", "30")
    assert result.returncode == 1, result.stderr  # the binary file fails alone
    assert "cruise/d_broken.cnv: line" in result.stderr.decode()
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["cruise.nc"]  # no temporary left
    with netCDF4.Dataset(tmp_path / "out" / "cruise.nc") as ds:
        assert ds.featureType == "profile" and ds.Conventions == "CF-1.8"
        assert ds.history.endswith("cruise --netcdf out/cruise.nc --reference-depth 30")
        assert ds["row_size"].sample_dimension == "obs"
        assert [ds.dimensions[d].size for d in ("profile", "obs")] == [3, 21]
        assert list(netCDF4.chartostring(ds["station_name"][:])) == ["c_first", "a_second", "b_third"]
        assert list(netCDF4.chartostring(ds["station_label"][:])) == ["12", "", "14"]
        assert list(ds["row_size"][:]) == [8, 6, 7]
        assert ds["lat"][:2].tolist() == [36.8, 36.9] and ds["lat"][:].mask.tolist() == [False, False, True]
        assert ds["time"].units == "seconds since 1970-01-01 00:00:00"
        assert ds["time"][:].tolist() == [1566028800.0, 1566041400.0, 1566090000.0]
        z = ds["depth"][:]
        assert z.mask.tolist() == [k == 5 for k in range(21)]
        assert ds["temperature"][:].mask.tolist() == [k == 2 for k in range(21)]
        for name in ("density", "geopotential_anomaly"):
            assert ds[name].long_name.startswith(("in-situ", "geopotential anomaly relative to the reference"))
        # The quantities are those of each station's own result, bit for bit.
        first = 0
        for name, n in [("c_first", 8), ("a_second", 6), ("b_third", 7)]:
            rows = rows_of(cruise / f"{name}.out.csv")[1:]
            for q, quantity in enumerate(("density", "pressure", "reference_density", "specific_volume_anomaly",
                                          "geopotential_anomaly")):
                got = ds[quantity][first:first + n].filled(np.nan)
                want = np.array([float(r[3 + q]) for r in rows])
                assert got.tobytes() == want.tobytes(), (name, quantity)
            first += n
    # The independent check accepts it, and pycnova-batch's own NetCDF input gives the same bits.
    assert check_netcdf.main([str(tmp_path / "out" / "cruise.nc"), str(tmp_path / "out" / "cruise.nc"),
                              "--reference-depth", "30"]) == 0
    again = run_batch(batch, tmp_path, "out/cruise.nc", "--reference-depth", "30")
    assert again.returncode == 0, again.stderr
    with netCDF4.Dataset(tmp_path / "out" / "cruise.nc") as a, netCDF4.Dataset(tmp_path / "out" / "cruise.out.nc") as b:
        for name in ("density", "pressure", "reference_density", "specific_volume_anomaly", "geopotential_anomaly",
                     "depth", "lat", "lon", "time", "row_size"):
            a[name].set_auto_maskandscale(False)
            b[name].set_auto_maskandscale(False)
            assert a[name][:].tobytes() == b[name][:].tobytes(), name


def test_netcdf_refusals(batch, tmp_path):
    (tmp_path / "a.cnv").write_text(cnv_text(ship_rows(levels(3)), top=NMEA))
    (tmp_path / "t.csv").write_text("cast,depth,salinity,temperature\nx,0,35,10\n")
    if has_netcdf(batch, tmp_path):
        cases = [(["t.csv", "--netcdf", "c.nc"], "--netcdf: the collection of a cruise, and no .cnv file is "
                  "among the inputs"),
                 (["a.cnv", "t.csv", "--netcdf", "t.csv"], "the result of a.cnv would replace the input t.csv"),
                 (["a.cnv", "--netcdf", "nowhere/dir/c.nc"], "--netcdf nowhere/dir/c.nc: no such directory nowhere/dir"),
                 (["a.cnv", "--netcdf", "t.csv/c.nc"], "--netcdf t.csv/c.nc: no such directory t.csv")]
    else:
        cases = [(["a.cnv", "--netcdf", "c.nc"], "--netcdf: this build of pycnova-batch has no NetCDF support")]
    for args, refusal in cases:
        result = run_batch(batch, tmp_path, *args)
        assert (result.returncode, result.stderr.decode().splitlines()) == (2, ["pycnova-batch: " + refusal]), args
        assert sorted(p.name for p in tmp_path.iterdir()) == ["a.cnv", "probe.nc", "t.csv"]


def test_a_collection_that_cannot_be_written_leaves_nothing(batch, netcdf_build, tmp_path):
    (tmp_path / "a.cnv").write_text(cnv_text(ship_rows(levels(3)), top=NMEA))
    (tmp_path / "taken").mkdir()
    (tmp_path / "taken" / "inside").write_text("")
    result = run_batch(batch, tmp_path, "a.cnv", "--netcdf", "taken")
    assert result.returncode == 1
    assert result.stderr.decode().startswith("pycnova-batch: the cruise -> taken: not written: ")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.cnv", "a.out.csv", "taken"]  # no temporary
    assert [p.name for p in (tmp_path / "taken").iterdir()] == ["inside"]


def test_the_variants_of_older_and_newer_processing_are_read_and_told(batch, tmp_path):
    """Older column names (depS, tv290C), a line of column labels after *END* and an nvalues that
    the data lines disagree with: each file is computed, and --verbose says how it was read."""
    cruise = tmp_path / "cruise"
    cruise.mkdir()
    rows = [(z, t, s) for z, s, t in levels(4)]
    labelled = cnv_text(["      Depth       Temp   Salinity", *rows], names=("depS", "tv290C", "sal00"))
    (cruise / "labels.cnv").write_text(labelled.replace("# nvalues = 5", "# nvalues = 4"))
    (cruise / "short.cnv").write_text(cnv_text(rows, names=("depSM", "t090C", "sal00")).replace(
        "# nvalues = 4", "# nvalues = 9"))
    result = run_batch(batch, tmp_path, "cruise/", "--verbose")
    assert result.returncode == 0, result.stderr
    assert result.stderr.decode().splitlines()[:-1] == [
        "pycnova-batch: cruise/labels.cnv: no position: column labels on line 12 passed over",
        "pycnova-batch: cruise/short.cnv: no position: 4 data lines read where nvalues = 9",
    ]
    for name in ("labels", "short"):
        table = rows_of(cruise / f"{name}.out.csv")
        assert [[float(x) for x in row[:3]] for row in table[1:]] == [[float(x) for x in level]
                                                                      for level in levels(4)], name


def test_the_range_rule_makes_values_outside_the_ocean_missing_and_counts_them(batch, tmp_path):
    lv = levels(6)
    rows = ship_rows(lv)
    rows[2] = (lv[2][0], lv[2][2], "1999.0", lv[2][0])  # the instrument's span limit
    (tmp_path / "st.cnv").write_text(cnv_text(rows))
    result = run_batch(batch, tmp_path, "st.cnv")
    assert result.returncode == 0, result.stderr
    assert result.stderr.decode().startswith("pycnova-batch: 1 casts, 6 levels, 0 failed, 1 levels out of range, ")
    got = rows_of(tmp_path / "st.out.csv")
    assert got[3][1] == "nan" and all(x == "nan" for x in got[3][3:])
    assert float(got[1][3]) < 1030  # no density of 4077 kg/m3 anywhere
    result = run_batch(batch, tmp_path, "st.cnv", "--no-range-check")
    assert result.returncode == 0 and b"out of range" not in result.stderr
    assert float(rows_of(tmp_path / "st.out.csv")[3][3]) > 2000


def test_a_flagged_scan_is_a_missing_level_and_the_flags_can_be_chosen(batch, tmp_path):
    lv = levels(5)
    rows = [(z, t, s, flag) for (z, s, t), flag in zip(lv, ["0.000e+00", "0.000e+00", "1.000e+00", "0", "0"])]
    (tmp_path / "st.cnv").write_text(cnv_text(rows, names=("depSM", "t090C", "sal00", "flag")))
    cases = [((), "1 levels flagged, ", True), (("--qc", "0,1"), None, False), (("--no-qc",), None, False)]
    for options, counted, missing in cases:
        result = run_batch(batch, tmp_path, "st.cnv", *options)
        assert result.returncode == 0, result.stderr
        summary = result.stderr.decode()
        assert (counted in summary) if counted else ("flagged" not in summary), options
        third = rows_of(tmp_path / "st.out.csv")[3]
        assert (third[0] == "nan" and all(x == "nan" for x in third)) == missing, options
    for options, message in [(("--qc", "good"), "pycnova-batch: --qc: must be flags separated by commas, as 1,2"),
                             (("--qc", "0", "--no-qc"), "pycnova-batch: --qc and --no-qc: one or the other")]:
        result = run_batch(batch, tmp_path, "st.cnv", *options)
        assert (result.returncode, result.stderr.decode()) == (2, message + "\n")


@pytest.mark.parametrize("name,unit,scale", [("prDM", "db", 1e4), ("prdE", "psi", 6894.757293168361)])
def test_a_cast_binned_by_pressure_gives_back_its_pressure(batch, tmp_path, name, unit, scale):
    import check_results
    pressures = [f"{p:.3f}" for p in (0.0, 1.0, 50.0, 200.0, 1000.0, 2000.0)]
    water = [("34.5", "25.0"), ("34.6", "24.9"), ("35.1", "18.0"), ("34.9", "10.0"), ("34.5", "4.0"), ("34.7", "2.2")]
    rows = [(p, t, s) for p, (s, t) in zip(pressures, water)]
    text = cnv_text(rows, names=(name, "t090C", "sal00")).replace(f"# name 0 = {name}: {name}",
                                                                  f"# name 0 = {name}: Pressure [{unit}]")
    (tmp_path / "st.cnv").write_text(text)
    result = run_batch(batch, tmp_path, "st.cnv")
    assert result.returncode == 0, result.stderr
    got = rows_of(tmp_path / "st.out.csv")[1:]
    levels = []
    for row, p, (s, t) in zip(got, pressures, water):
        measured = float(p) * scale
        assert abs(float(row[4]) - measured) <= 1e-9 * max(measured, 1.0), (row, p)
        levels.append((check_results.depth_of_pressure(measured, float(s), float(t)), float(s), float(t)))
    assert [float(row[0]) for row in got] == [z for z, _, _ in levels]
    want = check_results.valid_quantities(levels, skip_missing=True)[4]
    assert [float(row[7]) for row in got] == want


def test_stations_run_on_the_workers_the_system_gives(batch, tmp_path):
    """Under an address-space limit that holds about a hundred thread stacks, -j 256 gets fewer
    workers, says so, and every station of the cruise is computed on them, or, where the stacks
    leave no memory, fails alone out of memory, named."""
    if not address_space_limit_works(batch):
        pytest.skip("no address-space limit under wine or a sanitizer")
    (tmp_path / "cruise").mkdir()
    for k in range(300):
        (tmp_path / "cruise" / f"s{k:03}.cnv").write_text(cnv_text(ship_rows(levels(5, warm=k / 30)), top=NMEA))
    done = subprocess.run(batch + ["-j", "256", "cruise"], cwd=tmp_path, capture_output=True, timeout=120,
                          preexec_fn=limited_to(1024))
    lines = done.stderr.decode().splitlines()
    assert re.fullmatch(r"pycnova-batch: \d+ of 256 worker threads started \(Resource temporarily unavailable\), "
                        r"going on with them", lines[0]), lines
    failed = lines[1:-1]
    assert all(re.fullmatch(r"pycnova-batch: cruise/s\d{3}\.cnv: ((line \d+: )?out of memory for the values read|"
                            r"error 98 \(cannot allocate memory for the file buffer - out of memory\))", line)
               for line in failed), failed
    assert lines[-1].startswith(f"pycnova-batch: 300 casts, {5 * (300 - len(failed))} levels, {len(failed)} failed")
    assert done.returncode == (1 if failed else 0)
    assert len(list((tmp_path / "cruise").glob("*.out.csv"))) == 300 - len(failed)


def test_a_cruise_directory_is_listed_by_the_walks_rule(batch, tmp_path, windows):
    """A cruise directory's stations are its .cnv files in any case of the extension, taken in the
    order of their names; a hidden file and a subdirectory are passed over, and a link that leads
    nowhere is named and fails the run, the other stations computed (links need privileges on
    Windows: there the listing alone)."""
    cruise = tmp_path / "cruise"
    (cruise / "sub").mkdir(parents=True)
    for name in ("b.CNV", "a.cnv", ".hidden.cnv", "sub/c.cnv"):
        (cruise / name).write_text(cnv_text(ship_rows(levels(3)), top=NMEA))
    if not windows:
        (cruise / "gone.cnv").symlink_to("nowhere.cnv")
    done = run_batch(batch, tmp_path, "cruise", "--verbose")
    lines = done.stderr.decode().splitlines()
    assert done.returncode == (0 if windows else 1), lines
    if not windows:
        assert lines.pop(0) == "pycnova-batch: cruise/gone.cnv: a link that leads nowhere, passed over"
    assert [line.split(":")[1].strip() for line in lines[:-1]] == ["cruise/a.cnv", "cruise/b.CNV"]
    assert lines[-1].startswith("pycnova-batch: 2 casts, 6 levels, 0 failed")
    assert sorted(p.name for p in cruise.glob("*.out.csv")) == ["a.out.csv", "b.out.csv"]


@pytest.mark.parametrize("end", ["\n", "\r\n", "\r"])
def test_a_last_line_without_its_line_end_is_read(batch, tmp_path, end):
    """A station and a position file read a line at a time whose last line has no line end give
    what they give with it."""
    text = cnv_text(ship_rows(levels(4)), end=end)
    (tmp_path / "with.cnv").write_text(text, newline="")
    (tmp_path / "without.cnv").write_text(text[:-len(end)], newline="")
    (tmp_path / "p.csv").write_text(end.join(["file,lat,lon", "with.cnv,10,20", "without.cnv,10,20"]), newline="")
    done = run_batch(batch, tmp_path, "with.cnv", "without.cnv", "--position", "p.csv", "--velocities", "--grid", "10")
    assert done.returncode == 1, done.stderr  # the two stations are at one place: no velocity between them
    assert done.stderr.decode().splitlines()[0] == (
        "pycnova-batch: stations with and without: the two stations are at the same position, so there is no distance")
    assert (tmp_path / "with.out.csv").read_bytes() == (tmp_path / "without.out.csv").read_bytes()
    assert [row[2:4] for row in rows_of(tmp_path / "stations.csv")[1:]] == [["10", "20"], ["10", "20"]]

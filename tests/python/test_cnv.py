"""pycnova.read_cnv and read_cruise on .cnv files written here: every column with its long name and
unit, bad flags NaN, the station's position and time, the faults as CnvError with their line, the
profile through pycnova.xarray bit for bit the array path's on the valid levels, and a cruise of
ragged stations stacked and ordered by start time."""
import pickle

import numpy as np
import pytest

import pycnova

xarray = pytest.importorskip("xarray")
import pycnova.xarray  # noqa: E402

BAD = "-9.990e-29"
HEADER = """* Ship CTD Data File:
* NMEA Latitude = 36 48.01 N
* NMEA Longitude = 121 53.17 W
** Station: {station}
# nquan = 4
# name 0 = prDM: Pressure, Digiquartz [db]
# name 1 = t090C: Temperature [ITS-90, deg C]
# name 2 = sal00: Salinity, Practical [PSU]
# name 3 = depSM: Depth [salt water, m]
# start_time = {start} [NMEA time, header]
# bad_flag = -9.990e-29
*END*
"""


# A header without a depth or a pressure column.
NO_DEPTH = (HEADER.replace("# name 3 = depSM: Depth [salt water, m]\n", "").replace("nquan = 4", "nquan = 3")
            .replace("prDM: Pressure, Digiquartz [db]", "c0S/m: Conductivity [S/m]"))


def cnv(rows, station="12", start="Aug 17 2019 14:02:11", header=HEADER):
    text = header.format(station=station, start=start)
    return (text + "".join("".join(f"{v:>11}" for v in row) + "\n" for row in rows)).encode()


ROWS = [("0.000", "15.1234", "33.5012", "0.000"), ("10.000", BAD, "33.5020", "9.930"),
        ("20.000", "14.0001", "33.5100", "19.860"), ("30.000", "13.2000", "33.6000", "29.790")]


def test_every_column_with_its_attributes_bad_flags_and_the_station():
    ds = pycnova.read_cnv(cnv(ROWS))
    assert list(ds.data_vars)[:4] == ["prDM", "t090C", "sal00", "depSM"]
    assert ds["t090C"].attrs == {"long_name": "Temperature", "units": "ITS-90, deg C"}
    assert np.isnan(ds["t090C"].values[1]) and ds["t090C"].values[2] == 14.0001
    assert ds["depth"].attrs["standard_name"] == "depth" and ds["depth"].attrs["column"] == "depSM"
    assert list(ds["line"].values) == [13, 14, 15, 16]
    assert float(ds.latitude) == 36 + 48.01 / 60 and float(ds.longitude) == -(121 + 53.17 / 60)
    assert ds.time.values == np.datetime64("2019-08-17T14:02:11")
    assert ds.station.item() == "12" and ds.attrs["position_source"] == "NMEA header"


def test_profile_through_xarray_is_the_array_paths_on_the_valid_levels():
    result = pycnova.xarray.profile(pycnova.read_cnv(cnv(ROWS)), level_dim="level")
    valid = [0, 2, 3]
    z = np.array([0.0, 19.86, 29.79])
    s = np.array([33.5012, 33.51, 33.6])
    t = np.array([15.1234, 14.0001, 13.2])
    want = pycnova.profile(z, s, t)
    for name in pycnova.Profile._fields:
        got = result[name].values
        assert np.isnan(got[1]), name
        assert got[valid].tobytes() == getattr(want, name).tobytes(), name


@pytest.mark.parametrize("data, kwargs, fault, line, column, message", [
    (cnv(ROWS).replace(b"ascii", b"binary").replace(b"*END*", b"# file_type = binary\n*END*"), {}, "binary", 12, 0,
     "line 12: a binary .cnv file"),
    (cnv([]), {}, "no_data", 12, 0, "a header and no data lines"),
    (cnv([r[:3] for r in ROWS], header=NO_DEPTH), {}, "no_depth", 11, 0, "columns={'depth': NAME}"),
    (cnv(ROWS + [("40.000", "13.0", "33.6", "19.000")]), {}, "depth_not_increasing", 17, 0, "downcast=True"),
    (cnv(ROWS), {"columns": {"salinity": "sal11"}}, "no_column", 12, 0, "salinity sal11"),
    (cnv(ROWS).replace(b"33.5100", b"33.51OO"), {}, "bad_number", 15, 27, "at '33.51OO'"),
])
def test_faults(data, kwargs, fault, line, column, message):
    with pytest.raises(pycnova.CnvError) as caught:
        pycnova.read_cnv(data, **kwargs)
    e = caught.value
    assert (e.fault, e.line, e.column) == (fault, line, column)
    assert message in str(e)
    assert isinstance(e, ValueError)
    again = pickle.loads(pickle.dumps(e))
    assert str(again) == str(e)


def test_downcast_and_columns():
    raw = ROWS + [("25.000", "13.5", "33.6", "24.800")]
    ds = pycnova.read_cnv(cnv(raw), downcast=True)
    assert ds.sizes["level"] == 4 and ds.attrs["left_out"] == 1
    # A pressure column chosen as depth is taken as pressure: each level's depth is the one whose
    # pressure by the program's rule is the measured one.
    by_pressure = pycnova.read_cnv(cnv(ROWS), columns={"depth": "prDM"})
    z = by_pressure["depth"].values
    assert np.allclose(z, [0.0, np.nan, 19.86, 29.79], atol=0.1, equal_nan=True)  # T missing at 10 dbar
    assert z[2] != 20 and z[3] != 30
    valid = ~np.isnan(by_pressure["salinity"].values) & ~np.isnan(by_pressure["temperature"].values)
    pressure = pycnova.profile(z[valid], by_pressure["salinity"].values[valid],
                               by_pressure["temperature"].values[valid]).pressure
    assert np.allclose(pressure, by_pressure["prDM"].values[valid] * 1e4, rtol=1e-12, atol=1e-9)


def test_a_cruise_stacked_ragged_and_ordered_by_start_time(tmp_path):
    (tmp_path / "a.cnv").write_bytes(cnv(ROWS, station="2", start="Aug 18 2019 01:00:00"))
    (tmp_path / "b.cnv").write_bytes(cnv(ROWS[:2], station="1", start="Aug 17 2019 01:00:00").replace(
        b"36 48.01 N", b"36 58.01 N"))
    ds = pycnova.read_cruise(tmp_path)
    assert ds.sizes == {"station": 2, "level": 4}
    assert list(ds["file"].values) == ["b.cnv", "a.cnv"]
    assert list(ds.station.values) == ["1", "2"]
    assert np.isnan(ds["depth"].values[0, 2:]).all()
    assert list(ds["line"].values[0]) == [13, 14, -1, -1]
    result = pycnova.xarray.profile(ds, level_dim="level")
    one = pycnova.xarray.profile(pycnova.read_cnv(tmp_path / "a.cnv"), level_dim="level")
    assert result["density"].values[1].tobytes() == one["density"].values.tobytes()
    # Files given in their own order stay in it.
    assert list(pycnova.read_cruise([tmp_path / "a.cnv", tmp_path / "b.cnv"])["file"].values) == ["a.cnv", "b.cnv"]


def test_a_header_in_any_encoding_and_a_cruise_that_goes_on_past_a_bad_file(tmp_path):
    # A Latin-1 byte in a column's name (0xE9), in a file without a depth column: the fault is a
    # CnvError whose text shows the byte as the replacement character, never a UnicodeDecodeError.
    latin1 = cnv([r[:3] for r in ROWS], header=NO_DEPTH).replace(b"sal00", b"sigma-\xe900", 1)
    with pytest.raises(pycnova.CnvError) as caught:
        pycnova.read_cnv(latin1)
    assert caught.value.fault == "no_depth" and "sigma-\ufffd00" in str(caught.value)
    (tmp_path / "a.cnv").write_bytes(cnv(ROWS))
    (tmp_path / "b.cnv").write_bytes(latin1)
    with pytest.warns(RuntimeWarning, match=r"read_cruise: .*b\.cnv: .*no depth or pressure column"):
        ds = pycnova.read_cruise(tmp_path)
    assert list(ds["file"].values) == ["a.cnv"] and ds.attrs["failed_files"] == "b.cnv"
    with pytest.raises(ValueError, match="could read none of its 1 .cnv files"), pytest.warns(RuntimeWarning):
        pycnova.read_cruise(tmp_path / "b.cnv")


def test_the_range_rule_before_the_downcast_rule():
    # A spike on the first scan and a salinity at the instrument's span limit.
    rows = [("162.500", "99.0000", "99.0000", "162.500"), *ROWS[:2], ("15.000", "14.5", "1999.0", "14.895"),
            *ROWS[2:]]
    ds = pycnova.read_cnv(cnv(rows), downcast=True)
    assert ds.attrs["out_of_range"] == 2 and ds.attrs["left_out"] == 0
    assert list(ds["depth"].values) == [0.0, 9.93, 19.86, 29.79]
    raw = pycnova.read_cnv(cnv(rows), downcast=True, range_check=False)
    assert list(raw["depth"].values) == [162.5] and raw.attrs["out_of_range"] == 0
    kept = pycnova.read_cnv(cnv(rows[1:]))
    assert np.isnan(kept["salinity"].values[2]) and kept["sal00"].values[2] == 1999.0


def test_the_surface_rule_whatever_the_range_rule():
    # A first scan 6 m above the surface: missing and counted apart, and passed over on the way down.
    rows = [("-6.000", "15.2", "33.5", "-6.000"), *ROWS]
    for range_check in (True, False):
        ds = pycnova.read_cnv(cnv(rows), range_check=range_check)
        assert np.isnan(ds["depth"].values[0]) and ds["depSM"].values[0] == -6.0
        assert (ds.attrs["above_surface"], ds.attrs["out_of_range"]) == (1, 0)
        down = pycnova.read_cnv(cnv(rows), downcast=True, range_check=range_check)
        assert list(down["depth"].values) == [0.0, 9.93, 19.86, 29.79] and down.attrs["left_out"] == 0


def test_a_flagged_scan_is_a_missing_level_unless_its_flag_is_accepted():
    header = HEADER.replace("# nquan = 4\n", "# nquan = 5\n").replace(
        "# start_time", "# name 4 = flag:  0.000e+00\n# start_time")
    rows = [(*row, flag) for row, flag in zip(ROWS, ["0", "0", "2", "0"])]
    ds = pycnova.read_cnv(cnv(rows, header=header))
    assert ds.attrs["flagged"] == 1 and np.isnan(ds["depth"].values[2]) and ds["depSM"].values[2] == 19.86
    assert pycnova.read_cnv(cnv(rows, header=header), qc=[0, 2]).attrs["flagged"] == 0
    # A flagged scan already without its salinity is missing all the same, and not counted.
    gap = [rows[0], (*ROWS[1][:2], BAD, ROWS[1][3], "2"), *rows[2:]]
    assert pycnova.read_cnv(cnv(gap, header=header)).attrs["flagged"] == 1
    assert pycnova.read_cnv(cnv(rows, header=header), qc=False)["depth"].values[2] == 19.86
    with pytest.raises(TypeError, match="qc= takes True, False or the flags accepted"):
        pycnova.read_cnv(cnv(rows, header=header), qc="good")


@pytest.mark.parametrize("call,message", [
    (lambda data: pycnova.read_cnv(data, columns={"depth": 3}),
     r"read_cnv\(\): columns\['depth'\] must be a column's short name \(str\), not int"),
    (lambda data: pycnova.read_cnv(data, columns=["depSM"]),
     r"read_cnv\(\): columns must be a mapping of depth, salinity and temperature to column names, not list"),
    (lambda data: pycnova.read_cnv(3), r"read_cnv\(\): source must be a path \(str or os.PathLike\) or the file's "
                                       r"bytes, not int"),
    (lambda data: pycnova.read_cruise(data),
     r"read_cruise\(\): paths must be a path \(str or os.PathLike\) or an iterable of paths, not bytes"),
    (lambda data: pycnova.read_cruise(["a.cnv", 7]), r"read_cruise\(\): paths\[1\] must be a path \(str or "
                                                     r"os.PathLike\), not int"),
])
def test_an_argument_of_the_wrong_kind_is_named_with_what_it_must_be(call, message):
    with pytest.raises(TypeError, match=message) as raised:
        call(cnv(ROWS))
    assert len(str(raised.value)) < 200  # the file's bytes are not repeated

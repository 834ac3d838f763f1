"""pycnova-batch on profiling-float files as their format defines them: a multi-profile file
(N_PROF x N_LEVELS) read with no options, the adjusted values taken by each cast's DATA_MODE, the
*_QC flags honoured (--qc, --no-qc), the global range rule, and the casts' identity carried into
the result; and an in-situ archive's profiles whose flags give their meanings. Each result is
checked by the independent tools/check/check_netcdf.py."""
import csv
import math

import numpy as np
import pytest

from test_batch import batch, run_batch  # noqa: F401  the batch fixture and its runner
from test_batch_netcdf import check_netcdf, netCDF4, netcdf_build, salinity, temperature  # noqa: F401
import check_geostrophic  # noqa: E402  the independent velocities, on the path test_batch_netcdf set

FILL = 99999.0
# Three casts: raw (R), adjusted in real time (A), delayed mode (D); their pressures [dbar].
PRES = [[5.0, 10.0, 50.0, 100.0, 500.0, 1000.0, 2000.0],
        [4.0, 20.0, 60.0, 200.0, 600.0, None, None],
        [6.0, 12.0, 80.0, 300.0, 800.0, 1500.0, None]]
MODES = "RAD"


def write_float(path, temp_value=None, position_qc="111"):
    """A multi-profile file: the dimensions and variables of the format's profile files (those
    this computation and the identity need), each with its attributes; the adjusted values a
    little off the raw ones, PRES_QC "4" at the second cast's deepest level (a spike: S 14.1,
    T 30.5 raw), and TEMP_ADJUSTED_QC "3" at the third cast's 300 dbar. With `temp_value`, the first
    cast's 100 dbar has that temperature and no variable a valid range."""
    n_prof, n_levels = len(PRES), len(PRES[0])
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        for name, n in (("DATE_TIME", 14), ("STRING8", 8), ("STRING4", 4), ("N_PROF", n_prof),
                        ("N_LEVELS", n_levels)):
            ds.createDimension(name, n)
        ds.createVariable("DATA_TYPE", "S1", ("STRING4",))[:] = np.array(list("Argo"), "S1")
        ds.createVariable("REFERENCE_DATE_TIME", "S1", ("DATE_TIME",))[:] = np.array(list("19500101000000"), "S1")

        def char_per_cast(name, text, long_name):
            v = ds.createVariable(name, "S1", ("N_PROF",), fill_value=b" ")
            v.long_name = long_name
            v[:] = np.array(list(text), "S1")

        platform = ds.createVariable("PLATFORM_NUMBER", "S1", ("N_PROF", "STRING8"), fill_value=b" ")
        platform.long_name, platform.cf_role = "Float unique identifier", "trajectory_id"
        platform[:] = np.array([list("6901234 ")] * n_prof, "S1")
        cycle = ds.createVariable("CYCLE_NUMBER", "i4", ("N_PROF",), fill_value=np.int32(99999))
        cycle.long_name = "Float cycle number"
        cycle[:] = [11, 12, 13]
        char_per_cast("DIRECTION", "AAD", "Direction of the station profiles")
        char_per_cast("DATA_MODE", MODES, "Delayed mode or real time data")
        juld = ds.createVariable("JULD", "f8", ("N_PROF",), fill_value=999999.0)
        juld.standard_name, juld.units, juld.axis = "time", "days since 1950-01-01 00:00:00 UTC", "T"
        juld[:] = [27000.25, 27010.5, 27020.75]
        for name, values, standard, units in (("LATITUDE", [10.5, 11.0, 11.5], "latitude", "degree_north"),
                                              ("LONGITUDE", [-30.25, -30.5, -31.0], "longitude", "degree_east")):
            v = ds.createVariable(name, "f8", ("N_PROF",), fill_value=FILL)
            v.standard_name, v.units = standard, units
            v[:] = values
        char_per_cast("POSITION_QC", position_qc, "Quality on position (latitude and longitude)")
        p = np.array([[FILL if x is None else x for x in cast] for cast in PRES])
        gone = p == FILL
        z = np.where(gone, 0.0, p)
        raw = {"PRES": p, "PSAL": salinity(z), "TEMP": temperature(z)}
        raw["PSAL"][1, 4], raw["TEMP"][1, 4] = 14.1, 30.5
        if temp_value is not None:
            raw["TEMP"][0, 3] = temp_value
        shift = {"PRES": -0.5, "PSAL": 0.01, "TEMP": -0.002}
        for name, standard, units, lowest, highest in (
                ("PRES", "sea_water_pressure", "decibar", 0.0, 12000.0),
                ("TEMP", "sea_water_temperature", "degree_Celsius", -2.5, 40.0),
                ("PSAL", "sea_water_salinity", "psu", 2.0, 41.0)):
            for suffix in ("", "_ADJUSTED"):
                v = ds.createVariable(name + suffix, "f4", ("N_PROF", "N_LEVELS"), fill_value=np.float32(FILL))
                v.standard_name, v.units = standard, units
                if temp_value is None:
                    v.valid_min, v.valid_max = np.float32(lowest), np.float32(highest)
                if name == "PRES":
                    v.axis = "Z"
                values = raw[name] + (shift[name] if suffix else 0.0)
                v[:] = np.where(gone, FILL, values).astype(np.float32)
                qc = ds.createVariable(name + suffix + "_QC", "S1", ("N_PROF", "N_LEVELS"), fill_value=b" ")
                flags = np.where(gone, " ", "1").astype("S1")
                if name == "PRES":
                    flags[1, 4] = "4"
                if name == "TEMP" and suffix:
                    flags[2, 3] = "3"
                qc[:] = flags


@pytest.mark.parametrize("options", [(), ("--qc", "1,2,3"), ("--no-qc",)])
def test_a_float_file_is_read_with_no_options(netcdf_build, tmp_path, options):
    """Each cast takes the values its data mode says, less the levels its flags refuse, and every
    quantity agrees with the independent computation from the file's own numbers."""
    write_float(tmp_path / "6901234_prof.nc")
    done = run_batch(netcdf_build, tmp_path, "6901234_prof.nc", *options)
    assert done.returncode == 0, done.stderr
    summary = done.stderr.decode().splitlines()[-1]
    # The flagged levels: the spike of the cast adjusted in real time (its PRES_ADJUSTED_QC 4) and
    # the delayed cast's 300 dbar (TEMP_ADJUSTED_QC 3), unless --qc or --no-qc take them.
    flagged = {(): 2, ("--qc", "1,2,3"): 1, ("--no-qc",): 0}[options]
    assert (f", {flagged} levels flagged" in summary) if flagged else ("flagged" not in summary), summary
    assert check_netcdf.main([str(tmp_path / "6901234_prof.nc"), str(tmp_path / "6901234_prof.out.nc"),
                              *options]) == 0
    with netCDF4.Dataset(tmp_path / "6901234_prof.out.nc") as out:
        p = out["pressure"][:].filled(np.nan)
        # The delayed cast gives back its adjusted pressure, the raw cast its raw one.
        assert abs(p[0, 2] - 50.0e4) <= 1e-9 * 50.0e4 and abs(p[2, 2] - 79.5e4) <= 1e-9 * 79.5e4
        assert np.isnan(p[1, 4]) == (options != ("--no-qc",))


def test_the_casts_identity_is_carried_into_the_result(netcdf_build, tmp_path):
    write_float(tmp_path / "6901234_prof.nc")
    assert run_batch(netcdf_build, tmp_path, "6901234_prof.nc").returncode == 0
    with netCDF4.Dataset(tmp_path / "6901234_prof.nc") as ds, netCDF4.Dataset(tmp_path / "6901234_prof.out.nc") as out:
        for name in ("PLATFORM_NUMBER", "CYCLE_NUMBER", "DIRECTION", "DATA_MODE", "JULD", "LATITUDE", "LONGITUDE",
                     "POSITION_QC"):
            assert out[name].dimensions == ds[name].dimensions, name
            assert np.array_equal(np.asarray(out[name][:]), np.asarray(ds[name][:])), name
            assert {k: str(out[name].getncattr(k)) for k in out[name].ncattrs()} == \
                {k: str(ds[name].getncattr(k)) for k in ds[name].ncattrs()}, name
        times = netCDF4.num2date(out["JULD"][:], out["JULD"].units)
        assert str(times[0]) == "2023-12-04 06:00:00"
        assert "PSAL_QC" not in out.variables  # over the levels: not an identity


def grid_velocities(path, step, position_qc, qc):
    """The velocities between the casts whose position flag is 1 or 2, computed apart from the
    library: each cast's levels and anomaly by check_netcdf (its depths from its pressures), each
    anomaly at the depths j * step that both casts span by linear interpolation, relative to the
    deepest of them, over f L of check_geostrophic; rows as the velocities CSV has them."""
    with netCDF4.Dataset(path) as ds:
        cols, _ = check_netcdf.columns(ds, {}, [0.0], {"qc": True, "accepted": qc, "given": True, "range": True})
        lat, lon = ds["LATITUDE"][:], ds["LONGITUDE"][:]
    casts = []
    for k, (_, (z, s, t)) in enumerate(cols):
        d = np.asarray(check_netcdf.expected(z, s, t, None)[4])
        valid = ~np.isnan(d)
        if position_qc[k] in "12":
            casts.append((k, float(lat[k]), float(lon[k]), np.asarray(z)[valid], d[valid]))
    rows, travelled = [], 0.0
    for (k1, lat1, lon1, z1, d1), (k2, lat2, lon2, z2, d2) in zip(casts, casts[1:]):
        top, bottom = max(z1[0], z2[0]), min(z1[-1], z2[-1])
        grid = [j * step for j in range(math.ceil(top / step), int(bottom // step) + 1) if top <= j * step <= bottom]

        def at(z, d, g):
            k = max(i for i in range(len(z)) if z[i] <= g)
            return d[k] if z[k] == g or k + 1 == len(z) else d[k] + ((g - z[k]) / (z[k + 1] - z[k])) * (d[k + 1] - d[k])
        a1, a2 = [at(z1, d1, g) for g in grid], [at(z2, d2, g) for g in grid]
        mid_lat = (lat1 + lat2) * 0.5
        distance = check_geostrophic.distance((lat1, lon1), (lat2, lon2))
        f_l = check_geostrophic.coriolis(mid_lat) * distance
        mid_lon = math.remainder(lon1 + math.remainder(lon2 - lon1, 360.0) * 0.5, 360.0)
        along = travelled + distance * 0.5
        travelled = travelled + distance
        for g, x1, x2 in zip(grid, a1, a2):
            first, second = x1 - a1[-1], x2 - a2[-1]
            rows.append([str(k1), str(k2), mid_lat, mid_lon, distance, along, g, (second - first) / f_l, first, second])
    return rows


@pytest.mark.parametrize("position_qc,pairs", [("111", [("0", "1"), ("1", "2")]), ("141", [("0", "2")]),
                                               ("1 9", [("0", "1")])])
def test_a_floats_velocities_leave_out_a_position_not_accepted(netcdf_build, tmp_path, position_qc, pairs):
    """The casts in order are a section on a 50 m grid (a float's depths, from its pressures, are
    never shared); a cast whose POSITION_QC is not 1 or 2 (blank: no judgement) is still computed
    but takes no part, whatever --qc says of the measurements."""
    write_float(tmp_path / "f_prof.nc", position_qc=position_qc)
    done = run_batch(netcdf_build, tmp_path, "f_prof.nc", "--velocities", "--grid", "50", "--qc", "1,2,3,4")
    assert done.returncode == 0, done.stderr
    with open(tmp_path / "f_prof.velocities.csv", newline="") as f:
        got = [[r[0], r[1], *map(float, r[2:])] for r in list(csv.reader(f))[1:]]
    want = grid_velocities(tmp_path / "f_prof.nc", 50.0, position_qc.replace(" ", "1"), [1.0, 2.0, 3.0, 4.0])
    assert sorted({(r[0], r[1]) for r in got}) == pairs
    assert len(got) == len(want) and all(
        a[:2] == b[:2] and all(x == y and math.copysign(1, x) == math.copysign(1, y) for x, y in zip(a[2:], b[2:]))
        for a, b in zip(got, want)), (got, want)
    with netCDF4.Dataset(tmp_path / "f_prof.out.nc") as out:  # every cast computed
        assert np.isfinite(out["density"][:].filled(np.nan)).any(axis=1).all()


def test_a_floats_casts_without_a_grid_share_no_depth(netcdf_build, tmp_path):
    write_float(tmp_path / "f_prof.nc")
    done = run_batch(netcdf_build, tmp_path, "f_prof.nc", "--velocities")
    assert done.returncode == 1
    assert (b"f_prof.nc -> f_prof.velocities.csv: not written: casts 0 and 1: "
            in done.stderr and b"; --grid STEP computes the velocity on common depths" in done.stderr), done.stderr
    assert (tmp_path / "f_prof.out.nc").exists() and not (tmp_path / "f_prof.velocities.csv").exists()


@pytest.mark.parametrize("options,counted", [((), True), (("--no-range-check",), False)])
def test_a_value_outside_the_oceans_range_is_missing_and_counted(netcdf_build, tmp_path, options, counted):
    """A temperature of 45 degC, which no valid range of the file bounds, is out of range."""
    write_float(tmp_path / "f_prof.nc", temp_value=45.0)
    done = run_batch(netcdf_build, tmp_path, "f_prof.nc", *options)
    assert done.returncode == 0, done.stderr
    summary = done.stderr.decode().splitlines()[-1]
    assert (", 1 levels out of range" in summary) == counted, summary
    assert check_netcdf.main([str(tmp_path / "f_prof.nc"), str(tmp_path / "f_prof.out.nc"), *options]) == 0
    with netCDF4.Dataset(tmp_path / "f_prof.out.nc") as out:
        assert np.isnan(out["density"][:].filled(np.nan)[0, 3]) == counted


def test_a_flag_on_a_level_missing_a_value_already_is_not_counted(netcdf_build, tmp_path):
    """A level counts as flagged where it had its three values and lost one: the raw cast's
    1000 dbar, without its temperature, loses its salinity to PSAL_QC 4 uncounted."""
    write_float(tmp_path / "f_prof.nc")
    with netCDF4.Dataset(tmp_path / "f_prof.nc", "a") as ds:
        ds["TEMP"][0, 5] = np.ma.masked
        ds["PSAL_QC"][0, 5] = b"4"
    done = run_batch(netcdf_build, tmp_path, "f_prof.nc")
    assert done.returncode == 0, done.stderr
    assert ", 2 levels flagged" in done.stderr.decode().splitlines()[-1], done.stderr
    assert check_netcdf.main([str(tmp_path / "f_prof.nc"), str(tmp_path / "f_prof.out.nc")]) == 0


def write_in_situ(path, depth_axis=False):
    """An in-situ archive's profile file: TIME x DEPTH (an index), PRES in dbar, TEMP and PSAL in
    shorts, each with byte flags by flag_values and flag_meanings named by ancillary_variables.
    With `depth_axis`, the vertical coordinate is DEPTH(DEPTH) in metres, the levels of both
    profiles, its flag "bad_data" at the second level."""
    meanings = ("no_qc_performed good_data probably_good_data bad_data_that_are_potentially_correctable "
                "bad_data value_changed not_used nominal_value interpolated_value missing_value")
    p = np.array([[0.0, 10.0, 50.0, 200.0, 1000.0], [2.0, 20.0, 100.0, 500.0, 1500.0]])
    if depth_axis:
        p = np.array([[0.0, 10.0, 50.0, 200.0, 1000.0]] * 2)
    flags = {"TEMP": [[1, 1, 4, 1, 1], [1, 2, 1, 1, 1]], "PSAL": [[1, 1, 1, 0, 1], [1, 1, 1, 1, 1]],
             "PRES": [[1] * 5, [1] * 5], "DEPTH": [1, 4, 1, 1, 1]}
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        ds.createDimension("TIME", 2)
        ds.createDimension("DEPTH", 5)
        vertical = ("DEPTH", p[0], "depth") if depth_axis else ("PRES", p, "sea_water_pressure")
        for name, values, standard in (vertical, ("TEMP", temperature(p), "sea_water_temperature"),
                                       ("PSAL", salinity(p), "sea_water_practical_salinity")):
            if name == "DEPTH":
                v = ds.createVariable(name, "f4", ("DEPTH",))
                v.units, v.positive = "m", "down"
            elif name == "PRES":
                v = ds.createVariable(name, "f4", ("TIME", "DEPTH"))
                v.units = "dbar"
            else:
                v = ds.createVariable(name, "i2", ("TIME", "DEPTH"), fill_value=np.int16(-32768))
                v.scale_factor, v.add_offset = 0.001, 10.0
            v.set_auto_maskandscale(False)
            v.standard_name, v.ancillary_variables = standard, name + "_QC"
            v[:] = values.astype(np.float32) if name in ("PRES", "DEPTH") else \
                np.round((values - 10.0) / 0.001).astype(np.int16)
            qc = ds.createVariable(name + "_QC", "i1", v.dimensions, fill_value=np.int8(-127))
            qc.flag_values, qc.flag_meanings = np.arange(10, dtype=np.int8), meanings
            qc[:] = np.array(flags[name], np.int8)


@pytest.mark.parametrize("depth_axis", [False, True])
def test_an_in_situ_archives_flags_are_taken_by_their_meanings(netcdf_build, tmp_path, depth_axis):
    """A bad_data level and one with no_qc_performed are missing, a probably_good one is kept;
    --qc chooses the flags instead. A depth axis shared by the profiles takes its own flags into
    each profile (its bad second level missing in both)."""
    write_in_situ(tmp_path / "profiles.nc", depth_axis)
    for options, flagged in [((), 4 if depth_axis else 2), (("--qc", "0,1,2,4"), 0)]:
        done = run_batch(netcdf_build, tmp_path, "profiles.nc", *options)
        assert done.returncode == 0, done.stderr
        summary = done.stderr.decode().splitlines()[-1]
        assert (f", {flagged} levels flagged" in summary) if flagged else "flagged" not in summary, summary
        assert check_netcdf.main([str(tmp_path / "profiles.nc"), str(tmp_path / "profiles.out.nc"), *options]) == 0


QARTOD_MEANINGS = "PASS NOT_EVALUATED SUSPECT FAIL MISSING"
GLIDER_DEPTHS = [0.5, 5.0, 10.0, 20.0, 40.0, 60.0, 100.0, 150.0, 200.0]
# The QARTOD flags of each level that are not 1 (pass): 2 not evaluated, 3 suspect, 4 fail, 9 missing.
GLIDER_FLAGS = {"temperature": {2: 2, 4: 3}, "salinity": {5: 4, 6: 9}, "depth": {8: 4}}


def write_glider(path):
    """A glider's profile as the IOOS glider format has it: every variable along time, the
    position of each sample, depth and pressure, and the QARTOD flags of temperature, salinity
    and depth named by each one's ancillary_variables."""
    n = len(GLIDER_DEPTHS)
    with netCDF4.Dataset(path, "w", format="NETCDF4_CLASSIC") as ds:
        ds.Conventions, ds.featureType = "CF-1.6", "trajectory"
        ds.createDimension("time", n)
        time = ds.createVariable("time", "f8", ("time",))
        time.standard_name, time.units = "time", "seconds since 1970-01-01T00:00:00Z"
        time[:] = 1.7e9 + 10.0 * np.arange(n)
        for name, standard, units, value in (("lat", "latitude", "degrees_north", 25.0),
                                             ("lon", "longitude", "degrees_east", -80.0)):
            v = ds.createVariable(name, "f8", ("time",), fill_value=-999.0)
            v.standard_name, v.units = standard, units
            v[:] = value + 0.001 * np.arange(n)
        z = np.asarray(GLIDER_DEPTHS)
        for name, standard, units, values in (
                ("depth", "depth", "m", z), ("pressure", "sea_water_pressure", "dbar", z * 1.01),
                ("temperature", "sea_water_temperature", "Celsius", temperature(z)),
                ("salinity", "sea_water_salinity", "1", salinity(z))):
            v = ds.createVariable(name, "f4", ("time",), fill_value=np.float32(-999.0))
            v.standard_name, v.units = standard, units
            if name in ("depth", "pressure"):
                v.positive = "down"
            v[:] = values
            if name in GLIDER_FLAGS:
                v.ancillary_variables = name + "_qc"
                qc = ds.createVariable(name + "_qc", "i1", ("time",), fill_value=np.int8(-127))
                qc.standard_name = standard + " status_flag"
                qc.flag_values, qc.flag_meanings = np.array([1, 2, 3, 4, 9], np.int8), QARTOD_MEANINGS
                qc[:] = [GLIDER_FLAGS[name].get(k, 1) for k in range(n)]


@pytest.mark.parametrize("options,missing", [
    ((), {2, 4, 5, 6, 8}),             # only PASS accepted, by the meanings
    (("--qc", "1,2"), {4, 5, 6, 8}),   # not evaluated taken too
    (("--no-qc",), set()),
])
def test_a_gliders_qartod_flags_make_their_levels_missing(netcdf_build, tmp_path, options, missing):
    write_glider(tmp_path / "glider.nc")
    done = run_batch(netcdf_build, tmp_path, "glider.nc", *options)
    assert done.returncode == 0, done.stderr
    summary = done.stderr.decode().splitlines()[-1]
    assert (f", {len(missing)} levels flagged" in summary) if missing else "flagged" not in summary, summary
    assert check_netcdf.main([str(tmp_path / "glider.nc"), str(tmp_path / "glider.out.nc"), "--var", "depth=depth",
                              *options]) == 0
    with netCDF4.Dataset(tmp_path / "glider.out.nc") as out:
        density = out["density"][:].filled(np.nan)
        assert out["density"].dimensions == ("time",)
        assert {k for k in range(len(GLIDER_DEPTHS)) if np.isnan(density[k])} == missing

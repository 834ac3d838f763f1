"""One NetCDF file, one answer: pycnova-batch and pycnova.xarray.profile (on the file opened with
mask_and_scale=False, so that the library decodes its stored values) choose the same variables,
give the same bits, and refuse with the same words, over a table of layouts and of faults."""
import subprocess
import warnings

import numpy as np
import pytest

from conftest import same_bits

netCDF4 = pytest.importorskip("netCDF4")
xr = pytest.importorskip("xarray")
import pycnova.xarray  # noqa: E402
from test_netcdf_batch import batch  # noqa: E402,F401  the fixture: pycnova-batch beside the program

DEPTHS = np.array([0.0, 10.0, 50.0, 100.0, 500.0, 1000.0, 2000.0])
QUANTITIES = ("density", "pressure", "reference_density", "specific_volume_anomaly", "geopotential_anomaly")


def fields(z):
    z = np.abs(np.asarray(z, float))
    return 34.5 + 0.3 * np.tanh(z / 500.0), 25.0 * np.exp(-z / 800.0) + 2.0


def write(path, dims, variables):
    """A classic file: `dims` {name: length}, `variables` {name: (type, dims, values, attrs)}."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        for name, n in dims.items():
            ds.createDimension(name, n)
        for name, (kind, over, values, attrs) in variables.items():
            v = ds.createVariable(name, kind, over, fill_value=attrs.pop("_FillValue", None))
            v.set_auto_maskandscale(False)
            v.setncatts(attrs)
            v[:] = values


def column(depths, z_attrs=None, s_attrs=None, stored=None):
    """One cast over level: depth, SALT and TEMP (SALT stored as given in `stored`)."""
    s, t = fields(depths)
    z_attrs = {"units": "m", "positive": "down", **(z_attrs or {})}
    return {"level": len(depths)}, {
        "depth": ("f8", ("level",), depths, {k: v for k, v in z_attrs.items() if v is not None}),
        "SALT": (stored[0] if stored else "f8", ("level",), stored[1] if stored else s,
                 {"standard_name": "sea_water_practical_salinity", **(s_attrs or {})}),
        "TEMP": ("f8", ("level",), t, {"standard_name": "sea_water_temperature"}),
    }, "level"


def grid():
    s, t = fields(DEPTHS)
    shape = (2, DEPTHS.size, 3)
    s = (s[None, :, None] + 0.01 * np.arange(6).reshape(2, 1, 3) + np.zeros(shape)).astype(np.float32)
    t = (t[None, :, None] - 0.01 * np.arange(6).reshape(2, 1, 3) + np.zeros(shape)).astype(np.float32)
    s[0, 2, 1] = t[1, :, 2] = -1e10
    fill = {"_FillValue": np.float32(-1e10)}
    return {"time": 2, "depth": DEPTHS.size, "lat": 3}, {
        "depth": ("f8", ("depth",), DEPTHS, {"units": "meters", "standard_name": "depth"}),
        "salt": ("f4", ("time", "depth", "lat"), s, {**fill, "standard_name": "sea_water_practical_salinity"}),
        "temp": ("f4", ("time", "depth", "lat"), t, {**fill, "standard_name": "sea_water_temperature"}),
    }, "depth"


def grid_above():
    """The grid with its first level 20 m above the surface: missing in each of its six casts."""
    dims, variables, level = grid()
    variables["depth"] = ("f8", ("depth",), np.concatenate([[-20.0], DEPTHS[1:]]), {"units": "m", "positive": "down"})
    return dims, variables, level


def packed():
    dims, variables, level = grid()
    for name in ("salt", "temp"):
        kind, over, values, attrs = variables[name]
        stored = np.where(values == np.float32(-1e10), -32767, np.round((values - 20.0) / 0.001)).astype(np.int16)
        variables[name] = ("i2", over, stored, {"standard_name": attrs["standard_name"], "_FillValue": np.int16(-32767),
                                                "scale_factor": np.float32(0.001), "add_offset": np.float32(20.0)})
    return dims, variables, level


def unsigned():
    s, t = fields(DEPTHS)
    variables = {"z": ("f4", ("z",), DEPTHS, {"units": "Metre", "positive": "down", "axis": "Z"})}
    for name, values, standard, scale, offset in (("s", s, "sea_water_practical_salinity", 0.005, 34.0),
                                                  ("t", t, "sea_water_temperature", 0.125, 0.0)):
        stored = np.tile(np.round((values - offset) / scale), (4, 1)) + np.arange(4)[:, None]
        stored[2, 4:] = 255
        variables[name] = ("i1", ("station", "z"), stored.astype(np.uint8).view(np.int8),
                           {"standard_name": standard, "_Unsigned": "true", "scale_factor": scale, "add_offset": offset,
                            "valid_max": np.int8(-6)})
    return {"station": 4, "z": DEPTHS.size}, variables, "z"


def incomplete(depths=((0, 10, 100, 1000, -999), (5, 50, 500, -999, -999), (0, 20, 200, 1000, 3000))):
    z = np.array(depths, float)
    s, t = (f.astype(np.float32) for f in fields(np.where(z < 0, 0, z)))
    s[2, 1], t[0, 2] = 99.0, -9.0
    return {"profile": 3, "obs": 5}, {
        "z": ("f8", ("profile", "obs"), z, {"_FillValue": -999.0, "units": "METERS", "standard_name": "depth"}),
        "sal": ("f4", ("profile", "obs"), s, {"standard_name": "sea_water_practical_salinity",
                                              "valid_range": np.array([0.0, 40.0], np.float32)}),
        "tem": ("f4", ("profile", "obs"), t, {"standard_name": "sea_water_temperature", "missing_value": np.float32(-9.0)}),
    }, "obs"


def by_name():
    s, t = fields(DEPTHS)
    return {"level": DEPTHS.size}, {"depth": ("f8", ("level",), DEPTHS, {"units": "m"}),
                                    "salinity": ("f8", ("level",), s, {}), "temperature": ("f8", ("level",), t, {})}, "level"


def text_salinity():
    dims, variables, level = by_name()
    variables["salinity"] = ("S1", ("level",), np.array(list("abcdefg"), "S1"), {"standard_name": "sea_water_salinity"})
    return dims, variables, level


def float_casts(units="decibar", scale=1.0):
    """Casts of a profiling float over N_PROF x N_LEVELS by pressure: one pressure missing (its
    fill), one above the surface, the third cast shorter (filled)."""
    p = np.array([[-7.0, 5.0, 50.0, 200.0, 1000.0, 1500.0, 2000.0],
                  [3.0, 10.0, 99999.0, 300.0, 800.0, 1200.0, 1900.0],
                  [0.0, 20.0, 100.0, 500.0, 99999.0, 99999.0, 99999.0]])
    s, t = (f.astype(np.float32) for f in fields(np.where(p > 9e4, 0.0, p)))
    fill = {"_FillValue": np.float32(99999.0)}
    stored = np.where(p > 9e4, p, p * scale).astype(np.float32)
    return {"N_PROF": 3, "N_LEVELS": 7}, {
        "PRES": ("f4", ("N_PROF", "N_LEVELS"), stored, {**fill, "standard_name": "sea_water_pressure", "units": units}),
        "PSAL": ("f4", ("N_PROF", "N_LEVELS"), np.where(p > 9e4, 99999.0, s), {**fill, "standard_name": "sea_water_salinity"}),
        "TEMP": ("f4", ("N_PROF", "N_LEVELS"), np.where(p > 9e4, 99999.0, t), {**fill, "standard_name": "sea_water_temperature"}),
    }, "N_LEVELS"


def unordered_pressures():
    """The float's casts, the second one's pressure going back up at its level 3."""
    dims, variables, level = float_casts()
    variables["PRES"][2][1, 3] = 5.0
    return dims, variables, level


def pressure_levels():
    """A grid whose levels are pressures in pascals, found by the name pressure, decreasing."""
    dims, variables, level = grid()
    del variables["depth"]
    variables["pressure"] = ("f8", ("depth",), DEPTHS[::-1] * 10100.0, {"units": "Pa"})
    return dims, variables, level


def station_profiles():
    """Time series of profiles, orthogonal: station x profile x z, one altitude z(z) for all."""
    s, t = fields(DEPTHS)
    shift = 0.01 * np.arange(6).reshape(2, 3, 1)
    return {"station": 2, "profile": 3, "z": DEPTHS.size}, {
        "z": ("f8", ("z",), 0.0 - DEPTHS, {"units": "m", "standard_name": "altitude", "positive": "up"}),
        "S": ("f8", ("station", "profile", "z"), s + shift, {"standard_name": "sea_water_practical_salinity"}),
        "T": ("f8", ("station", "profile", "z"), t - shift, {"standard_name": "sea_water_temperature"}),
    }, "z"


def trajectory_profiles():
    """Trajectories of profiles, incomplete: trajectory x profile x obs, each profile's depths its own."""
    z = np.array([[(0, 10, 100, -999), (5, 50, 500, 900)], [(0, 20, -999, -999), (0, 30, 300, 3000)]], float)
    s, t = fields(np.where(z < 0, 0, z))
    return {"trajectory": 2, "profile": 2, "obs": 4}, {
        "z": ("f8", ("trajectory", "profile", "obs"), z, {"_FillValue": -999.0, "units": "m", "standard_name": "depth"}),
        "S": ("f8", ("trajectory", "profile", "obs"), s, {"standard_name": "sea_water_practical_salinity"}),
        "T": ("f8", ("trajectory", "profile", "obs"), t, {"standard_name": "sea_water_temperature"}),
    }, "obs"


def float_modes():
    """A profiling float's casts of three data modes (R, A, D): the adjusted values a little off
    the raw ones, a flag 4 on the adjusted pressure of the second cast's 200 dbar, a flag 3 on the
    raw salinity of the first cast's 50 dbar, and a temperature of 45 (out of range) in the third."""
    dims, variables, level = float_casts()
    p = variables["PRES"][2]
    for name in ("PRES", "PSAL", "TEMP"):
        kind, over, values, attrs = variables[name]
        shift = {"PRES": -0.5, "PSAL": 0.01, "TEMP": -0.002}[name]
        adjusted = np.where(p > 9e4, values, values + shift).astype(np.float32)
        if name == "TEMP":
            values = values.copy()
            values[2, 2] = adjusted[2, 2] = 45.0
        variables[name] = (kind, over, values, dict(attrs))
        variables[name + "_ADJUSTED"] = (kind, over, adjusted, dict(attrs))
        for suffix in ("", "_ADJUSTED"):
            flags = np.where(p > 9e4, " ", "1").astype("S1")
            if name == "PRES" and suffix:
                flags[1, 3] = "4"
            if name == "PSAL" and not suffix:
                flags[0, 2] = "3"
            variables[name + suffix + "_QC"] = ("S1", over, flags, {})
    variables["DATA_MODE"] = ("S1", ("N_PROF",), np.array(list("RAD"), "S1"), {})
    return dims, variables, level


MEANINGS = ("no_qc_performed good_data probably_good_data bad_data_that_are_potentially_correctable bad_data "
            "value_changed not_used nominal_value interpolated_value missing_value")


def in_situ_profiles():
    """An in-situ archive's profiles over TIME x DEPTH (an index without a coordinate): PRES in
    decibars, TEMP and PSAL packed in shorts, each with its byte flags by flag_values and
    flag_meanings (named by ancillary_variables): a bad_data at one level, a level whose salinity
    had no quality control, one probably good."""
    p = np.array([[0.0, 10.0, 50.0, 200.0, 1000.0], [2.0, 20.0, 100.0, 500.0, -9999.0]])
    s, t = fields(np.where(p < 0, 0.0, p))
    flags = {"TEMP": np.array([[1, 1, 4, 1, 1], [1, 2, 1, 1, -127]], np.int8),
             "PSAL": np.array([[1, 1, 1, 0, 1], [1, 1, 1, 1, -127]], np.int8),
             "PRES": np.array([[1, 1, 1, 1, 1], [1, 1, 1, 1, -127]], np.int8)}
    qc = {"_FillValue": np.int8(-127), "flag_values": np.arange(10, dtype=np.int8), "flag_meanings": MEANINGS}
    variables = {"TIME": ("f8", ("TIME",), np.array([25000.0, 25001.0]), {"units": "days since 1950-01-01", "standard_name": "time"}),
                 "PRES": ("f4", ("TIME", "DEPTH"), np.where(p < 0, 9.96921e36, p).astype(np.float32),
                          {"standard_name": "sea_water_pressure", "units": "dbar", "ancillary_variables": "PRES_QC"})}
    for name, values, standard in (("TEMP", t, "sea_water_temperature"), ("PSAL", s, "sea_water_practical_salinity")):
        stored = np.where(p < 0, -32768, np.round((values - 10.0) / 0.001)).astype(np.int16)
        variables[name] = ("i2", ("TIME", "DEPTH"), stored,
                           {"_FillValue": np.int16(-32768), "scale_factor": 0.001, "add_offset": 10.0,
                            "standard_name": standard, "ancillary_variables": name + "_QC"})
    for name in ("PRES", "TEMP", "PSAL"):
        variables[name + "_QC"] = ("i1", ("TIME", "DEPTH"), flags[name], dict(qc))
    return {"TIME": 2, "DEPTH": 5}, variables, "DEPTH"


def depth_axis_profiles():
    """The in-situ profiles on a depth axis DEPTH(DEPTH) that both share, with flags of its own:
    "bad_data" at its second level, missing in each profile."""
    dims, variables, level = in_situ_profiles()
    del variables["PRES"], variables["PRES_QC"]
    qc = {"_FillValue": np.int8(-127), "flag_values": np.arange(10, dtype=np.int8), "flag_meanings": MEANINGS}
    variables["DEPTH"] = ("f4", ("DEPTH",), np.array([0.0, 10.0, 50.0, 200.0, 1000.0], np.float32),
                          {"units": "m", "positive": "down", "ancillary_variables": "DEPTH_QC"})
    variables["DEPTH_QC"] = ("i1", ("DEPTH",), np.array([1, 4, 1, 1, 1], np.int8), qc)
    return dims, variables, level


def glider():
    """A glider's samples along time (the IOOS glider format): depth, salinity and temperature each
    with QARTOD flags named by ancillary_variables, 1 pass, 2 not evaluated, 3 suspect, 4 fail,
    9 missing."""
    z = np.array([0.5, 5.0, 10.0, 20.0, 40.0, 60.0, 100.0, 150.0])
    s, t = fields(z)
    qc = {"_FillValue": np.int8(-127), "flag_values": np.array([1, 2, 3, 4, 9], np.int8),
          "flag_meanings": "PASS NOT_EVALUATED SUSPECT FAIL MISSING"}
    variables = {}
    for name, values, attrs, flags in (
            ("depth", z, {"standard_name": "depth", "units": "m", "positive": "down"}, [1, 1, 1, 1, 1, 1, 1, 4]),
            ("salinity", s, {"standard_name": "sea_water_salinity", "units": "1"}, [1, 1, 1, 9, 1, 1, 1, 1]),
            ("temperature", t, {"standard_name": "sea_water_temperature"}, [1, 2, 1, 1, 3, 1, 1, 1])):
        variables[name] = ("f4", ("time",), values.astype(np.float32),
                           {**attrs, "_FillValue": np.float32(-999.0), "ancillary_variables": name + "_qc"})
        variables[name + "_qc"] = ("i1", ("time",), np.array(flags, np.int8), dict(qc))
    return {"time": z.size}, variables, "time"


WOD_MEANINGS = "accepted range_out inversion gradient anomaly gradient+inversion range+inversion"


def wod_casts():
    """Casts as the World Ocean Database writes them: z, Temperature and Salinity each along its own
    sample dimension counted by its own row size, a cast's salinity and temperature those of its
    first levels of depth, NAME_WODflag flags of each value and NAME_WODprofileflag of each cast's
    profile. The casts: a whole one with a flag on each input, one without salinity, one whose
    salinity covers its first two levels and whose temperature profile is flagged, one of no levels,
    and one whose depths decrease with a temperature out of range."""
    depths = [[0.0, 10.0, 50.0, 100.0, 500.0], [0.0, 20.0, 200.0], [5.0, 25.0, 75.0], [], [300.0, 100.0, 10.0]]
    rows = {"z": [5, 3, 3, 0, 3], "Salinity": [5, 0, 2, 0, 3], "Temperature": [5, 3, 3, 0, 3]}
    flags = {"z": {1: 2}, "Salinity": {4: 1}, "Temperature": {2: 3}}  # by the value's place along its dimension
    profile_flags = {"Salinity": [0, 0, 0, 0, 0], "Temperature": [0, 0, 2, 0, 0]}
    dims = {"casts": 5, **{f"{name}_obs": sum(n) for name, n in rows.items()}}
    z = np.array([x for cast in depths for x in cast], np.float32)
    s, t = fields(z)
    t[-2] = 45.0
    values = {"z": z, "Salinity": np.concatenate([s[sum(rows["z"][:c]):][:n] for c, n in enumerate(rows["Salinity"])]),
              "Temperature": t}
    flag = {"flag_values": np.arange(7, dtype=np.int16), "flag_meanings": WOD_MEANINGS}
    variables = {
        "wod_unique_cast": ("i4", ("casts",), 18000000 + np.arange(5, dtype=np.int32), {"cf_role": "profile_id"}),
        "lat": ("f4", ("casts",), 10.0 + np.arange(5, dtype=np.float32), {"units": "degrees_north",
                                                                          "standard_name": "latitude"})}
    for name, standard in (("z", "depth"), ("Salinity", "sea_water_salinity"), ("Temperature", "sea_water_temperature")):
        attrs = {"standard_name": standard, "ancillary_variables": f"{name}_WODflag"}
        if name == "z":
            attrs.update({"units": "m", "positive": "down"})
        else:
            attrs["_FillValue"] = np.float32(-1e10)
        variables[name] = ("f4", (f"{name}_obs",), values[name].astype(np.float32), attrs)
        variables[f"{name}_row_size"] = ("i4", ("casts",), np.array(rows[name], np.int32),
                                         {"sample_dimension": f"{name}_obs"})
        f = np.zeros(dims[f"{name}_obs"], np.int16)
        for at, value in flags[name].items():
            f[at] = value
        variables[f"{name}_WODflag"] = ("i2", (f"{name}_obs",), f, dict(flag))
        if name != "z":
            variables[f"{name}_WODprofileflag"] = ("i2", ("casts",), np.array(profile_flags[name], np.int16),
                                                   {"flag_values": np.arange(10, dtype=np.int16)})
    return dims, variables, "z_obs"


def contiguous_ragged():
    """Three profiles contiguous along obs, counted by one row size."""
    depths = [[0.0, 10.0, 100.0], [0.0, 50.0], [1000.0, 500.0, 20.0, -2.0]]
    z = np.array([x for cast in depths for x in cast])
    s, t = fields(z)
    return {"profile": 3, "obs": z.size}, {
        "row_size": ("i4", ("profile",), np.array([len(c) for c in depths], np.int32), {"sample_dimension": "obs"}),
        "z": ("f8", ("obs",), z, {"standard_name": "depth", "units": "m", "positive": "down"}),
        "S": ("f8", ("obs",), s, {"standard_name": "sea_water_practical_salinity"}),
        "T": ("f8", ("obs",), t, {"standard_name": "sea_water_temperature"}),
    }, "obs"


def ragged_station_profiles():
    """A contiguous ragged array of a time series of profiles: each profile's station by an index
    with instance_dimension."""
    dims, variables, level = contiguous_ragged()
    variables["station"] = ("i4", ("station",), np.array([41, 42], np.int32), {"cf_role": "timeseries_id"})
    variables["station_index"] = ("i4", ("profile",), np.array([0, 0, 1], np.int32), {"instance_dimension": "station"})
    return {"station": 2, **dims}, variables, level


LAYOUTS = {
    "time series of profiles": station_profiles,
    "trajectories of profiles": trajectory_profiles,
    "grid": grid,
    "packed shorts": packed,
    "unsigned bytes": unsigned,
    "incomplete": incomplete,
    "by name": by_name,
    "heights upward": lambda: column(0.0 - DEPTHS[::-1], {"positive": "up"}),
    "height by its name": lambda: column(0.0 - DEPTHS, {"positive": None, "standard_name": "height"}),
    "a sensor above the surface": lambda: column(np.array([-3.0, -20.0, 100.0, 500.0])),
    "a level above the surface over casts": grid_above,
    "pressure in decibars over casts": float_casts,
    "pressure in psi over casts": lambda: float_casts("psi", 1e4 / 6894.757293168361),
    "pressure over the levels": pressure_levels,
    "a float's data modes and flags": float_modes,
    "in-situ profiles by pressure with flags by meaning": in_situ_profiles,
    "in-situ profiles on a depth axis with flags of its own": depth_axis_profiles,
    "a glider's samples with QARTOD flags": glider,
    "ragged arrays of one row size per variable": wod_casts,
    "a contiguous ragged array": contiguous_ragged,
    "a ragged time series of profiles": ragged_station_profiles,
}

def wod_changed(change):
    dims, variables, level = wod_casts()
    change(variables)
    return dims, variables, level


def second_salinity(variables):
    variables["Salinity2"] = (*variables["Salinity"][:3], dict(variables["Salinity"][3]))


def longer_salinity(variables):
    variables["Salinity_row_size"][2][1] = 4


def unordered_ragged():
    dims, variables, level = contiguous_ragged()
    variables["z"][2][5:7] = [20.0, 500.0]
    return dims, variables, level


REFUSALS = {
    "km": (lambda: column(DEPTHS, {"units": "km"}), 'depth depth has units "km", not metres'),
    "packing": (lambda: column(DEPTHS, s_attrs={"scale_factor": "2"}), "salinity SALT: scale_factor must be a number, not text"),
    "unordered": (lambda: column(np.array([0.0, 50.0, 10.0])), "depth depth is not monotonic: 10 m at level 2 after 50 m at level 1"),
    "unordered cast": (lambda: incomplete(((0, 10, 100, 1000, -999), (5, 50, 50, -999, -999), (0, 20, 200, 1000, 3000))),
                       "the cast at profile 1: depth z repeats 50 m at levels 1 and 2"),
    "unordered pressures": (unordered_pressures, "the cast at N_PROF 1: pressure PRES is not monotonic: 5 dbar at "
                                                 "level 3 after 10 dbar at level 1"),
    "ambiguous": (lambda: column(0.0 - DEPTHS, {"positive": None}),
                  'depth depth: every value is at or below 0 and no attribute positive says whether it is a depth or a '
                  'height: give depth the attribute positive ("down" or "up")'),
    "two pressures": (lambda: (lambda d, v, l: (d, {**v, "PRES_ADJUSTED": v["PRES"]}, l))(*float_casts()),
                      "more than one depth variable (standard_name depth, or a Z axis with a positive attribute, or "
                      "standard_name sea_water_pressure or sea_water_pressure_due_to_sea_water, or a variable called "
                      "PRES or pressure): PRES, PRES_ADJUSTED; name one"),
    "ragged, two salinities": (lambda: wod_changed(second_salinity),
                               "more than one salinity variable (standard_name sea_water_practical_salinity or "
                               "sea_water_salinity): Salinity, Salinity2; name one"),
    "ragged, a row size beyond depth's": (lambda: wod_changed(longer_salinity),
                                          "the cast at casts 1: row size Salinity_row_size counts 4 levels where "
                                          "z_row_size counts 3"),
    "ragged, a cast unordered": (unordered_ragged, "the cast at profile 2: depth z is not monotonic: 20 m at level 2 "
                                                   "after 500 m at level 1"),
    "text": (text_salinity, "no salinity variable (standard_name sea_water_practical_salinity or sea_water_salinity); "
                            "candidates: depth, temperature, salinity (holds no numbers); name one with "),
}


def run_batch(batch, path):
    return subprocess.run([str(batch), path.name], cwd=path.parent, capture_output=True, timeout=60)


def python_profile(path, level):
    with xr.open_dataset(path, mask_and_scale=False) as ds:
        return pycnova.xarray.profile(ds.load(), level_dim=level).load()


@pytest.mark.parametrize("name", LAYOUTS)
def test_both_paths_give_the_same_bits(batch, tmp_path, name):
    dims, variables, level = LAYOUTS[name]()
    write(tmp_path / "in.nc", dims, variables)
    done = run_batch(batch, tmp_path / "in.nc")
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 0, done.stderr
    notes = done.stderr.decode().splitlines()[:-1]  # a count of depths above the surface, where any
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        got = python_profile(tmp_path / "in.nc", level)
    said = [str(w.message) for w in warned if w.category is RuntimeWarning]
    # The levels out of range are a note of Python's and a count of the batch summary's.
    assert [f"pycnova-batch: in.nc: {w}" for w in said if "out of range" not in w] == notes
    for w in said:
        if "out of range" in w:
            assert f", {w.split()[0]} levels out of range" in done.stderr.decode().splitlines()[-1], w
    with netCDF4.Dataset(tmp_path / "in.out.nc") as out:
        for q in QUANTITIES:
            want = out[q][:].filled(np.nan)
            assert np.isfinite(want).any(), q
            assert same_bits(got[q].transpose(*out[q].dimensions).values, want), q


def test_a_floats_casts_keep_their_identity_in_both_results(batch, tmp_path):
    dims, variables, level = float_modes()
    variables["CYCLE_NUMBER"] = ("i4", ("N_PROF",), np.array([11, 12, 13], np.int32), {"long_name": "Float cycle number"})
    variables["JULD"] = ("f8", ("N_PROF",), np.array([27000.25, 27010.5, 27020.75]),
                         {"units": "days since 1950-01-01 00:00:00 UTC", "standard_name": "time"})
    write(tmp_path / "in.nc", dims, variables)
    done = run_batch(batch, tmp_path / "in.nc")
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 0, done.stderr
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        got = python_profile(tmp_path / "in.nc", level)
    with netCDF4.Dataset(tmp_path / "in.out.nc") as out:
        for name in ("CYCLE_NUMBER", "JULD", "DATA_MODE"):
            want = np.asarray(out[name][:])
            if name == "JULD":  # decoded by its units on both sides
                want = np.array([np.datetime64(str(d)) for d in netCDF4.num2date(want, out[name].units)], "M8[ns]")
            assert np.array_equal(np.asarray(got[name].values), want), name
            assert got[name].dims == out[name].dimensions, name
        assert "PSAL_QC" not in out.variables and "PSAL_QC" not in got.variables


@pytest.mark.parametrize("name", REFUSALS)
def test_both_paths_refuse_in_the_same_words(batch, tmp_path, name):
    layout, words = REFUSALS[name]
    dims, variables, level = layout()
    write(tmp_path / "in.nc", dims, variables)
    done = run_batch(batch, tmp_path / "in.nc")
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 1
    line = done.stderr.decode().splitlines()[0]
    assert line.startswith("pycnova-batch: in.nc: " + words), line
    with pytest.raises((KeyError, ValueError)) as refused:
        python_profile(tmp_path / "in.nc", level)
    assert refused.value.args[0].startswith(words)
    # The same words but the way to name a variable, which each client spells its own way.
    assert line.split(" with --var")[0] == "pycnova-batch: in.nc: " + refused.value.args[0].split(" with variables=")[0]


def ragged_dataset(by_variable):
    """Two casts as a ragged array: one row size for all, or each input's own (as the World Ocean
    Database writes them)."""
    z = [0.0, 10.0, 100.0, 0.0, 50.0]
    s, t = fields(z)
    sample = {key: "obs" for key in ("z", "S", "T")}
    if by_variable:
        sample = {key: f"{key}_obs" for key in ("z", "S", "T")}
    ds = xr.Dataset({
        "z": (sample["z"], z, {"standard_name": "depth", "units": "m", "positive": "down"}),
        "S": (sample["S"], s, {"standard_name": "sea_water_salinity"}),
        "T": (sample["T"], t, {"standard_name": "sea_water_temperature"}),
    })
    for key in ("z", "S", "T") if by_variable else ("z",):
        name = f"{key}_row_size" if by_variable else "row_size"
        ds[name] = ("casts", [3, 2], {"sample_dimension": sample[key]})
    return ds


@pytest.mark.parametrize("by_variable", [True, False])
def test_xarray_computes_each_cast_of_a_ragged_array_alone(by_variable):
    """Each cast of a Dataset in memory, in either form, is pycnova.profile's of its own levels."""
    ds = ragged_dataset(by_variable)
    got = pycnova.xarray.profile(ds)
    assert got["density"].dims == ds["z"].dims and list(got["z_row_size" if by_variable else "row_size"]) == [3, 2]
    for cast in (slice(0, 3), slice(3, 5)):
        z, s, t = (ds[name].values[cast] for name in ("z", "S", "T"))
        for name, want in zip(QUANTITIES, pycnova.profile(z, s, t, skipna=True)):
            assert same_bits(got[name].values[cast], want), name
    with pytest.raises(ValueError, match="the velocities between stations need a grid"):
        pycnova.xarray.geostrophic_velocity(ds, station_dim="casts", level_dim="z")

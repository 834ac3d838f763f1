"""pycnova-batch on NetCDF inputs: grids, contiguous ragged and incomplete multidimensional profiles,
packed values and fill values, a chosen reference depth, positive="up", --var, and files that are not
NetCDF or are cut short. Each result is checked bit for bit by the independent tools/check/check_netcdf.py,
which reads the input with python3-netcdf4."""
import math
import os
import pty
import re
import resource
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import ROOT, default_signals, read_terminal
from test_batch import batch, run_batch  # noqa: F401  the batch fixture and its runner

try:
    import netCDF4
    sys.path[:0] = [str(ROOT / "tools" / d) for d in ("check", "plot", "ci")]
    import check_netcdf  # the independent check
except ImportError:  # python3-netcdf4 is missing: only the refusal of a build without NetCDF is tested
    netCDF4 = None

LEVITUS = "/usr/share/ferret-vis/data/levitus_climatology.cdf"
DEPTHS = [0.0, 10.0, 50.0, 100.0, 500.0, 1000.0, 2000.0]


def temperature(z):
    return 25.0 * np.exp(-np.asarray(z) / 800.0) + 2.0


def salinity(z):
    return 34.5 + 0.3 * np.tanh(np.asarray(z) / 500.0)


def has_netcdf(batch, directory):
    (directory / "probe.nc").write_bytes(b"not NetCDF")
    done = run_batch(batch, directory, "probe.nc")
    return b"no NetCDF support" not in done.stderr


@pytest.fixture(scope="module")
def netcdf_build(batch, tmp_path_factory):
    """Skips where pycnova-batch is built without NetCDF, or python3-netcdf4 is missing."""
    if netCDF4 is None:
        pytest.skip("python3-netcdf4 is not installed")
    if not has_netcdf(batch, tmp_path_factory.mktemp("probe")):
        pytest.skip("pycnova-batch built without NetCDF")
    return batch


def test_build_without_netcdf_refuses_a_netcdf_input(batch, tmp_path):
    if has_netcdf(batch, tmp_path):
        pytest.skip("pycnova-batch is built with NetCDF")
    (tmp_path / "x.dat").write_text("header\n")
    (tmp_path / "grid.NC").write_bytes(b"CDF\x01")
    done = run_batch(batch, tmp_path, "x.dat", "grid.NC")
    assert done.returncode == 2
    assert b"grid.NC: this build of pycnova-batch has no NetCDF support" in done.stderr
    assert sorted(os.listdir(tmp_path)) == ["grid.NC", "probe.nc", "x.dat"]


def write_grid(path, fill_value=-1e10, packed=False, lats=3, lons=4):
    """salt and temp over (time, depth, lat, lon), float32 or packed shorts: land (all missing), a
    column with a gap, one shallower than 1000 m and one missing its 1000 m level."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        for name, n in (("time", 2), ("depth", len(DEPTHS)), ("lat", lats), ("lon", lons)):
            ds.createDimension(name, n)
        z = ds.createVariable("depth", "f8", ("depth",))
        z.units, z.positive, z.standard_name = "meters", "down", "depth"
        z[:] = DEPTHS
        ds.createVariable("lat", "f8", ("lat",))[:] = 10.0 + np.arange(lats) * (1.0 if lats < 90 else 60.0 / lats)
        ds.createVariable("lon", "f8", ("lon",))[:] = 140.0 + np.arange(lons) * (1.0 if lons < 180 else 90.0 / lons)
        ds.createVariable("time", "f8", ("time",))[:] = [0.0, 1.0]
        shape = (2, len(DEPTHS), lats, lons)
        zz = np.asarray(DEPTHS)[None, :, None, None]
        wobble = 0.01 * (np.arange(2 * lats * lons) % 97).reshape(2, 1, lats, lons)
        fields = {"salt": salinity(zz) + wobble + np.zeros(shape), "temp": temperature(zz) - wobble + np.zeros(shape)}
        mask = np.zeros(shape, bool)
        mask[:, :, 0, 0] = True          # land
        mask[0, 2, 1, 1] = True          # a gap at 50 m
        mask[0, 4:, 1, 2] = True         # shallower than 500 m
        mask[1, 5, 2, 3] = True          # no 1000 m level, deeper ones present
        for name, standard in (("salt", "sea_water_practical_salinity"), ("temp", "sea_water_temperature")):
            if packed:
                v = ds.createVariable(name, "i2", ("time", "depth", "lat", "lon"), fill_value=-32767)
                v.scale_factor, v.add_offset = np.float32(0.001), np.float32(20.0)
                stored = np.round((fields[name] - 20.0) / np.float32(0.001)).astype(np.int16)
                stored[mask] = -32767
                v.set_auto_maskandscale(False)
                v[:] = stored
            else:
                v = ds.createVariable(name, "f4", ("time", "depth", "lat", "lon"), fill_value=np.float32(fill_value))
                v.set_auto_maskandscale(False)
                v[:] = np.where(mask, np.float32(fill_value), fields[name]).astype(np.float32)
            v.standard_name, v.units = standard, "1" if name == "salt" else "degC"
        ds.history = "made by the test"


def write_ragged(path):
    """Three profiles one after another along obs, heights (positive up) in metres."""
    sizes = [4, 0, 6]
    with netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        ds.featureType = "profile"
        ds.createDimension("profile", len(sizes))
        ds.createDimension("obs", sum(sizes))
        rs = ds.createVariable("row_size", "i4", ("profile",))
        rs.sample_dimension = "obs"
        rs[:] = sizes
        pid = ds.createVariable("profile_id", "i4", ("profile",))
        pid.cf_role = "profile_id"
        pid[:] = [7, 8, 9]
        lat = ds.createVariable("lat", "f8", ("profile",))
        lat[:] = [1.0, 2.0, 3.0]
        h = ds.createVariable("height", "f4", ("obs",))
        h.units, h.positive, h.axis = "m", "up", "Z"
        heights = [0.0, -10.0, -100.0, -700.0, 0.0, -5.0, -50.0, -500.0, -1000.0, -1500.0]
        h[:] = heights
        for name, standard, f in (("S", "sea_water_salinity", salinity), ("T", "sea_water_temperature", temperature)):
            v = ds.createVariable(name, "f8", ("obs",), fill_value=np.nan)
            v.standard_name, v.coordinates = standard, "lat height"
            values = f(-np.asarray(heights))
            if name == "T":
                values[6] = np.nan  # missing as NaN
            v[:] = values


def write_orthogonal(path):
    """Profiles over (station, z) with one z(z) for all, unsigned bytes packed by _Unsigned, and
    levels deeper than the reference missing in one station."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        ds.createDimension("station", 4)
        ds.createDimension("z", len(DEPTHS))
        z = ds.createVariable("z", "f4", ("z",))
        z.units, z.positive, z.axis = "Metre", "down", "Z"
        z[:] = DEPTHS
        for name, standard, f, offset in (("s", "sea_water_practical_salinity", salinity, 34.0),
                                          ("t", "sea_water_temperature", temperature, 0.0)):
            v = ds.createVariable(name, "i1", ("station", "z"))
            v.standard_name, v._Unsigned = standard, "true"
            v.scale_factor, v.add_offset = 0.125 if name == "t" else 0.005, offset
            v.valid_max = np.int8(-6)  # 250 unsigned: 251 to 255 are missing
            v.set_auto_maskandscale(False)
            stored = np.round((f(np.asarray(DEPTHS)) - offset) / v.scale_factor).astype(np.int64)
            stored = np.tile(stored, (4, 1)) + np.arange(4)[:, None]
            stored[2, 4:] = 255
            v[:] = stored.astype(np.uint8).view(np.int8)


def write_incomplete(path):
    """Depth over (profile, obs), levels last, a valid_range on salinity and a missing_value."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET") as ds:
        ds.createDimension("profile", 3)
        ds.createDimension("obs", 5)
        z = ds.createVariable("z", "f8", ("profile", "obs"), fill_value=-999.0)
        z.units, z.standard_name = "METERS", "depth"
        depths = np.array([[0, 10, 100, 1000, -999], [5, 50, 500, -999, -999], [0, 20, 200, 1000, 3000]], float)
        z[:] = depths
        for name, standard, f in (("sal", "sea_water_practical_salinity", salinity),
                                  ("tem", "sea_water_temperature", temperature)):
            v = ds.createVariable(name, "f4", ("profile", "obs"))
            v.standard_name = standard
            values = f(np.where(depths < 0, 0, depths)).astype(np.float32)
            if name == "sal":
                v.valid_range = np.array([0.0, 40.0], np.float32)
                values[2, 1] = 99.0  # out of the valid range
            else:
                v.missing_value = np.float32(-9.0)
                values[0, 2] = -9.0
            v[:] = values


def write_upward(path):
    """The grid with its levels given as heights from the deepest up, by their standard name."""
    write_grid(path)
    with netCDF4.Dataset(path, "a") as ds:
        z = ds["depth"]
        z[:] = 0.0 - np.asarray(DEPTHS)[::-1]
        z.standard_name = "height"
        z.delncattr("positive")


def write_ragged_above(path):
    """The ragged profiles with one level a little above the surface, kept, and one far above it,
    missing."""
    write_ragged(path)
    with netCDF4.Dataset(path, "a") as ds:
        ds["height"][0:2] = [3.0, 20.0]


def check(tmp_path, name, *extra):
    assert check_netcdf.main([str(tmp_path / f"{name}.nc"), str(tmp_path / f"{name}.out.nc"), *extra]) == 0


@pytest.mark.parametrize("writer,name,args", [
    (write_grid, "grid", ()),
    (write_grid, "grid", ("--reference-depth", "1000")),
    (lambda p: write_grid(p, packed=True), "packed", ("--reference-depth", "500")),
    (write_ragged, "ragged", ()),
    (write_ragged, "ragged", ("--reference-depth", "500")),
    (write_incomplete, "incomplete", ("--reference-depth", "1000")),
    (write_orthogonal, "orthogonal", ("--reference-depth", "100")),
    (write_upward, "upward", ("--var", "depth=depth", "--reference-depth", "1000")),
    (write_ragged_above, "above", ()),
])
def test_each_layout_is_the_independent_computations_bits(netcdf_build, tmp_path, writer, name, args):
    writer(tmp_path / f"{name}.nc")
    done = run_batch(netcdf_build, tmp_path, *args, f"{name}.nc")
    assert done.returncode == 0, done.stderr
    check(tmp_path, name, *args)


def test_grid_result_keeps_coordinates_and_records_the_run(netcdf_build, tmp_path):
    write_grid(tmp_path / "grid.nc")
    done = run_batch(netcdf_build, tmp_path, "--reference-depth", "1000", "-j", "3", "grid.nc")
    assert done.returncode == 0, done.stderr
    with netCDF4.Dataset(tmp_path / "grid.out.nc") as ds:
        assert ds.variables["density"].dimensions == ("time", "depth", "lat", "lon")
        assert list(ds.variables["lat"][:]) == [10.0, 11.0, 12.0]
        assert ds.Conventions.startswith("CF-")
        assert ds.source.startswith("pycnova-batch ")
        assert "--reference-depth 1000" in ds.history and ds.history.endswith("made by the test")
        d = ds.variables["geopotential_anomaly"]
        assert d.units == "m2 s-2" and d.reference_depth == 1000.0
        assert ds.variables["density"].standard_name == "sea_water_density"
        values = d[:]
        assert values[0, :, 0, 0].mask.all()        # land
        assert values[0, :, 1, 2].mask.all()        # shallower than the reference: no anomaly
        assert not ds.variables["density"][0, :4, 1, 2].mask.any()  # but its density is there
        assert values[0, 5, 1, 1] == 0.0            # zero at the reference
        assert values[0, 6, 1, 1] is np.ma.masked   # nothing below it


def test_same_result_whatever_the_jobs(netcdf_build, tmp_path):
    # 200 x 200 columns of 7 levels a time step: several slabs, the last one short, each shared among
    # the workers in many pieces.
    write_grid(tmp_path / "grid.nc", lats=200, lons=200)
    results = []
    for jobs in ("1", "5"):
        done = run_batch(netcdf_build, tmp_path, "-j", jobs, "grid.nc")
        assert done.returncode == 0, done.stderr
        with netCDF4.Dataset(tmp_path / "grid.out.nc") as ds:
            results.append({q: ds.variables[q][:].filled(np.nan).tobytes() for q in check_netcdf.QUANTITIES})
    assert results[0] == results[1]
    assert b"80000 casts," in done.stderr
    check(tmp_path, "grid")


@pytest.mark.parametrize("writer,name,bounds", [
    # 2 time steps of 7 levels of 200 x 200: a few columns, a range of rows, a whole time step a slab
    (lambda p: write_grid(p, lats=200, lons=200), "grid", ("50", "5000", "300000")),
    (write_ragged, "ragged", ("1", "5")),          # one profile a slab, and a profile past the bound
    (write_incomplete, "incomplete", ("1", "6")),  # depth over the data's dimensions
])
def test_same_file_whatever_the_slabs(netcdf_build, tmp_path, writer, name, bounds):
    writer(tmp_path / f"{name}.nc")
    files = []
    for bound in bounds + (None,):
        env = {k: v for k, v in os.environ.items() if k != "PYCNOVA_SLAB_VALUES"}
        if bound:
            env["PYCNOVA_SLAB_VALUES"] = bound
        done = subprocess.run(netcdf_build + ["-j", "3", f"{name}.nc"], cwd=tmp_path, env=env, capture_output=True,
                              timeout=120, preexec_fn=default_signals)
        assert done.returncode == 0, done.stderr
        files.append((tmp_path / f"{name}.out.nc").read_bytes())
        if bound:
            (tmp_path / f"{name}.out.nc").unlink()
    assert all(f == files[-1] for f in files)
    check(tmp_path, name)


def test_progress_bar_counts_the_columns_on_a_terminal_only(netcdf_build, tmp_path):
    write_grid(tmp_path / "grid.nc", lats=200, lons=200)
    piped = run_batch(netcdf_build, tmp_path, "-o", "piped", "grid.nc")
    assert piped.returncode == 0 and b"\r" not in piped.stderr, piped.stderr

    controller, terminal = pty.openpty()
    proc = subprocess.Popen(netcdf_build + ["-o", "tty", "-j", "1", "grid.nc"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=terminal, preexec_fn=default_signals)
    os.close(terminal)
    seen = read_terminal(controller, proc)
    proc.wait(timeout=30)
    os.close(controller)
    assert proc.returncode == 0, seen
    assert re.search(rb"\r\[[#.]{10,30}\] \d+/80000 casts  \d+ casts/s  \d+:\d\d left", seen), seen[:300]
    # The bar is cleared before the summary, which stands alone on its line.
    assert re.search(rb"\r +\rpycnova-batch: 80000 casts, ", seen), seen[-300:]
    with netCDF4.Dataset(tmp_path / "piped" / "grid.out.nc") as a, netCDF4.Dataset(tmp_path / "tty" / "grid.out.nc") as b:
        for q in check_netcdf.QUANTITIES:
            assert a.variables[q][:].filled(np.nan).tobytes() == b.variables[q][:].filled(np.nan).tobytes()


def test_velocities_of_a_grid_follow_the_gradient_rule(netcdf_build, tmp_path):
    import compare_levitus_teos10  # the gradient rule written out in numpy
    write_grid(tmp_path / "grid.nc")
    with netCDF4.Dataset(tmp_path / "grid.nc", "a") as ds:
        ds["lat"].units, ds["lon"].units = "degrees_north", "degrees_east"
    done = run_batch(netcdf_build, tmp_path, "--velocities", "--reference-depth", "1000", "grid.nc")
    assert done.returncode == 0, done.stderr
    with netCDF4.Dataset(tmp_path / "grid.out.nc") as ds:
        lat, lon = ds["lat"][:], ds["lon"][:]
        assert ds["u"].units == "m s-1" and ds["v"].dimensions == ds["density"].dimensions
        for time in range(2):
            for level in range(len(DEPTHS)):
                d = ds["geopotential_anomaly"][time, level].filled(np.nan)
                want_u, want_v = compare_levitus_teos10.currents(d, lat, lon)
                for name, want in (("u", want_u), ("v", want_v)):
                    got = ds[name][time, level].filled(np.nan)
                    assert np.array_equal(np.isnan(got), np.isnan(want)), (name, time, level)
                    np.testing.assert_allclose(got, want, rtol=1e-12, atol=0)
        assert not np.isnan(ds["u"][0, 0].filled(np.nan)).all()
    write_ragged(tmp_path / "ragged.nc")
    done = run_batch(netcdf_build, tmp_path, "--velocities", "ragged.nc")
    assert done.returncode == 1 and b"--velocities needs a grid over latitude and longitude" in done.stderr
    assert not (tmp_path / "ragged.out.nc").exists()


def test_height_of_zero_is_depth_plus_zero(netcdf_build, tmp_path):
    write_ragged(tmp_path / "ragged.nc")
    assert run_batch(netcdf_build, tmp_path, "ragged.nc").returncode == 0
    with netCDF4.Dataset(tmp_path / "ragged.out.nc") as ds:
        p = ds.variables["pressure"][:]
        assert p[0] == 0.0 and math.copysign(1, p[0]) == 1.0
        assert list(ds.variables["profile_id"][:]) == [7, 8, 9]
        assert ds.variables["row_size"].sample_dimension == "obs"


def test_var_names_the_variables_and_a_missing_one_lists_candidates(netcdf_build, tmp_path):
    with netCDF4.Dataset(tmp_path / "plain.nc", "w") as ds:
        ds.createDimension("lev", 3)
        ds.createVariable("lev", "f8", ("lev",))[:] = [0.0, 100.0, 200.0]
        ds.variables["lev"].units = "m"
        for name, f in (("SALT", salinity), ("TEMP", temperature)):
            ds.createVariable(name, "f4", ("lev",))[:] = f([0.0, 100.0, 200.0])
    done = run_batch(netcdf_build, tmp_path, "plain.nc")
    assert done.returncode == 1
    assert b"no salinity variable" in done.stderr and b"candidates: SALT, TEMP" in done.stderr
    assert b"--var salinity=NAME" in done.stderr
    assert not (tmp_path / "plain.out.nc").exists()
    args = ("--var", "depth=lev,salinity=SALT", "--var", "temperature=TEMP", "plain.nc")
    done = run_batch(netcdf_build, tmp_path, *args)
    assert done.returncode == 0, done.stderr
    assert check_netcdf.main([str(tmp_path / "plain.nc"), str(tmp_path / "plain.out.nc"),
                              "--var", "depth=lev,salinity=SALT,temperature=TEMP"]) == 0
    done = run_batch(netcdf_build, tmp_path, "--var", "depth=nope,salinity=SALT,temperature=TEMP", "plain.nc")
    assert done.returncode == 1 and b'no variable "nope"' in done.stderr
    done = run_batch(netcdf_build, tmp_path, "--var", "pressure=p", "plain.nc")
    assert done.returncode == 2 and b"unknown key" in done.stderr


@pytest.mark.parametrize("standard_names,line", [
    ({}, "no salinity variable (standard_name sea_water_practical_salinity or sea_water_salinity); "
         "candidates: SALT, TEMP; name one with --var salinity=NAME"),
    ({"SALT": "sea_water_salinity"}, "no temperature variable (standard_name sea_water_temperature); "
                                     "candidates: SALT, TEMP; name one with --var temperature=NAME"),
    ({"SALT": "sea_water_salinity", "TEMP": "sea_water_temperature"},
     "no depth variable (standard_name depth, or a Z axis with a positive attribute, or standard_name "
         "sea_water_pressure or sea_water_pressure_due_to_sea_water, or a variable called PRES or pressure); "
         "candidates: lev; "
     "name one with --var depth=NAME"),
])
def test_a_variable_not_found_names_the_standard_names_looked_for(netcdf_build, tmp_path, standard_names, line):
    with netCDF4.Dataset(tmp_path / "plain.nc", "w") as ds:
        ds.createDimension("lev", 3)
        ds.createVariable("lev", "f8", ("lev",))[:] = [0.0, 100.0, 200.0]
        ds.variables["lev"].units = "m"
        for name in ("SALT", "TEMP"):
            v = ds.createVariable(name, "f4", ("lev",))
            v[:] = [35.0, 35.0, 35.0]
            if name in standard_names:
                v.standard_name = standard_names[name]
    done = run_batch(netcdf_build, tmp_path, "plain.nc")
    assert done.returncode == 1
    assert done.stderr.decode().splitlines()[0] == "pycnova-batch: plain.nc: " + line


def write_float_casts(path, units="decibar", per_dbar=1.0):
    """Casts of a profiling float over N_PROF x N_LEVELS by pressure, as its format stores them:
    PRES, PSAL and TEMP float32 with the fill 99999, the casts of different lengths (the rest
    filled), a level with no pressure and one above the surface; in pascals the fill is larger, as
    every pressure lies below a positive fill."""
    fill = 99999.0 * max(per_dbar, 1.0)
    pres = [[0.0, 4.9, 10.2, 49.8, 101.0, 498.7, 1001.3, 1999.6], [-9.0, 2.0, 20.0, 200.0, 1500.0] + [None] * 3,
            [1.5, None, 30.0, 300.0, 700.0, 900.0, 1300.0, 1800.0]]
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        ds.createDimension("N_PROF", len(pres))
        ds.createDimension("N_LEVELS", len(pres[0]))
        for name, standard in (("PRES", "sea_water_pressure"), ("PSAL", "sea_water_salinity"),
                               ("TEMP", "sea_water_temperature")):
            v = ds.createVariable(name, "f4", ("N_PROF", "N_LEVELS"), fill_value=np.float32(fill))
            v.standard_name = standard
            v.set_auto_maskandscale(False)
            if name == "PRES":
                v.units = units
            values = []
            for cast in pres:
                gone = np.array([x is None for x in cast])
                p = np.array([0.0 if x is None else x for x in cast])
                row = {"PRES": p * per_dbar, "PSAL": salinity(np.abs(p)), "TEMP": temperature(np.abs(p))}[name]
                values.append(np.where(gone, fill, row))
            v[:] = np.array(values, np.float32)


@pytest.mark.parametrize("units,per_dbar", [("decibar", 1.0), ("dbar", 1.0), ("bar", 0.1), ("Pa", 1e4),
                                             ("psi", 1e4 / 6894.757293168361)])
def test_a_pressure_gives_each_level_its_depth_and_back_its_pressure(netcdf_build, tmp_path, units, per_dbar):
    """Where the vertical coordinate is a sea pressure, each level's depth is the one whose
    pressure by the program's rule is the measured one: the result's pressure gives the measured
    pressure back, and every quantity agrees with the independent computation."""
    write_float_casts(tmp_path / "casts.nc", units, per_dbar)
    done = run_batch(netcdf_build, tmp_path, "casts.nc")
    assert done.returncode == 0, done.stderr
    assert done.stderr.decode().splitlines()[0] == \
        "pycnova-batch: casts.nc: 1 level shallower than -5 m taken as missing"
    check(tmp_path, "casts")
    pascals = {"decibar": 1e4, "dbar": 1e4, "bar": 1e5, "Pa": 1.0, "psi": 6894.757293168361}[units]
    with netCDF4.Dataset(tmp_path / "casts.nc") as ds, netCDF4.Dataset(tmp_path / "casts.out.nc") as out:
        measured = ds["PRES"][:].astype(np.float64).filled(np.nan) * pascals
        got = out["pressure"][:].filled(np.nan)
        assert (out["PRES"][:] == ds["PRES"][:]).all()  # the measured pressure, copied
    valid = np.isfinite(got)
    assert valid.sum() == 19 and np.isnan(got[1, 0])  # all but the missing pressure and the one above the surface
    assert np.all(np.abs(got[valid] - measured[valid]) <= 1e-9 * np.maximum(np.abs(measured[valid]), 1.0))


def test_depth_in_a_unit_of_pressure_is_taken_as_pressure(netcdf_build, tmp_path):
    """A vertical coordinate called depth whose units are decibars holds pressures: computed as
    such, never taken as metres; units that are neither are refused."""
    write_grid(tmp_path / "grid.nc")
    with netCDF4.Dataset(tmp_path / "grid.nc", "a") as ds:
        ds.variables["depth"].units = "dbar"
    done = run_batch(netcdf_build, tmp_path, "grid.nc")
    assert done.returncode == 0, done.stderr
    with netCDF4.Dataset(tmp_path / "grid.out.nc") as out:
        p = out["pressure"][:].filled(np.nan)
    want = np.asarray(DEPTHS)[None, :, None, None] * 1e4
    valid = np.isfinite(p)
    bound = 1e-9 * np.broadcast_to(np.maximum(want, 1.0), p.shape)
    assert valid.any() and np.all(np.abs(p - want)[valid] <= bound[valid])
    with netCDF4.Dataset(tmp_path / "grid.nc", "a") as ds:
        ds.variables["depth"].units = "fathoms"
    done = run_batch(netcdf_build, tmp_path, "grid.nc")
    assert (done.returncode, done.stderr.decode().splitlines()[:-1]) == (
        1, ['pycnova-batch: grid.nc: depth depth has units "fathoms", not metres nor a unit of pressure'])


@pytest.mark.parametrize("writer,damage,words", [
    (write_grid, lambda data: b"depth,salinity,temperature\n0,35,10\n", "is not a NetCDF file"),
    (write_grid, lambda data: data[: len(data) - 100], "is cut short: {bad} bytes where its header declares {whole}"),
    (write_grid, lambda data: data[:200], "is cut short: 200 bytes where its header declares more"),
    # netCDF-4: by its superblock
    (write_ragged, lambda data: data[: len(data) - 100], "is cut short: {bad} bytes where its header declares {whole}"),
])
def test_not_netcdf_or_cut_short_leaves_nothing(netcdf_build, tmp_path, writer, damage, words):
    writer(tmp_path / "whole.nc")
    whole = (tmp_path / "whole.nc").read_bytes()
    (tmp_path / "bad.nc").write_bytes(damage(whole))
    done = run_batch(netcdf_build, tmp_path, "bad.nc", "whole.nc")
    assert done.returncode == 1
    line = "pycnova-batch: bad.nc: " + words.format(bad=len(damage(whole)), whole=len(whole))
    assert done.stderr.decode().splitlines()[:-1] == [line], done.stderr
    assert sorted(os.listdir(tmp_path)) == ["bad.nc", "whole.nc", "whole.out.nc"]


def test_output_dir_and_levitus_end_to_end(netcdf_build, tmp_path):
    if not os.path.exists(LEVITUS):
        pytest.skip("ferret-datasets is not installed")
    os.symlink(LEVITUS, tmp_path / "levitus.cdf")
    names = ["--var", "salinity=SALT,temperature=TEMP"]
    done = run_batch(netcdf_build, tmp_path, *names, "--reference-depth", "1000", "-o", "out", "levitus.cdf")
    assert done.returncode == 0, done.stderr
    assert check_netcdf.main([LEVITUS, str(tmp_path / "out" / "levitus.out.nc"), *names,
                              "--reference-depth", "1000", "--sample", "300"]) == 0
    with netCDF4.Dataset(tmp_path / "out" / "levitus.out.nc") as ds:
        top = ds.variables["geopotential_anomaly"][0]
        assert 30_000 < top.count() < 40_000  # columns that reach 1000 m


def test_levitus_map_and_teos10_comparison(netcdf_build, tmp_path):
    if not os.path.exists(LEVITUS):
        pytest.skip("ferret-datasets is not installed")
    pytest.importorskip("matplotlib")
    pytest.importorskip("gsw")
    os.symlink(LEVITUS, tmp_path / "levitus.cdf")
    done = run_batch(netcdf_build, tmp_path, "--var", "salinity=SALT,temperature=TEMP", "--reference-depth", "1000",
                     "--velocities", "levitus.cdf")
    assert done.returncode == 0, done.stderr
    tools = ROOT / "tools"
    drawn = subprocess.run([sys.executable, tools / "plot" / "plot_map.py", tmp_path / "levitus.out.nc", "-o", tmp_path / "m.png"],
                           capture_output=True, timeout=120)
    assert drawn.returncode == 0, drawn.stderr
    assert (tmp_path / "m.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    compared = subprocess.run([sys.executable, tools / "check" / "compare_levitus_teos10.py", tmp_path / "levitus.out.nc",
                               "--input", LEVITUS], capture_output=True, text=True, timeout=120)
    assert compared.returncode == 0, compared.stderr
    line = next(x for x in compared.stdout.splitlines() if x.startswith("dynamic height"))
    rms = float(line.split("rms ")[1].split()[0])
    assert 0 < rms < 0.1  # dynamic metres: the two agree to a few centimetres
    own = next(x for x in compared.stdout.splitlines() if x.startswith("pycnova's u against"))
    assert "rms 0.0000 m/s" in own  # the result's currents are the gradient rule's


def write_many(path, n=4_000_000):
    """Profiles of one level each: a run long enough to be caught while it writes."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_64BIT_OFFSET") as ds:
        ds.createDimension("profile", n)
        ds.createDimension("obs", n)
        rs = ds.createVariable("row_size", "i4", ("profile",))
        rs.sample_dimension = "obs"
        rs[:] = np.ones(n, np.int32)
        z = ds.createVariable("z", "f4", ("obs",))
        z.units, z.positive = "m", "down"
        z[:] = np.zeros(n, np.float32)
        for name, standard in (("s", "sea_water_practical_salinity"), ("t", "sea_water_temperature")):
            v = ds.createVariable(name, "f4", ("obs",))
            v.standard_name = standard
            v[:] = np.full(n, 20.0, np.float32)


def start_writing(batch, directory, others=()):
    """Starts a run on many.nc in `directory` and returns it once a temporary result other than
    `others` is there."""
    proc = subprocess.Popen(batch + ["-j", "2", "many.nc"], cwd=directory, stderr=subprocess.PIPE,
                            preexec_fn=default_signals)
    deadline = time.monotonic() + 30
    while not set(temporaries(directory)) - set(others):
        assert proc.poll() is None and time.monotonic() < deadline, "the run ended before it was caught"
        time.sleep(0.002)
    return proc


def temporaries(directory):
    return [name for name in os.listdir(directory) if name.endswith(".tmp")]


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_interrupt_leaves_no_result_nor_temporary_file(netcdf_build, tmp_path, sig):
    write_many(tmp_path / "many.nc")
    proc = start_writing(netcdf_build, tmp_path)
    proc.send_signal(sig)
    _, stderr = proc.communicate(timeout=30)
    assert proc.returncode == -sig, stderr
    assert b", interrupted" in stderr
    assert sorted(os.listdir(tmp_path)) == ["many.nc"]


def test_a_killed_runs_temporary_is_removed_by_a_later_run_but_a_live_ones_is_not(netcdf_build, tmp_path):
    write_many(tmp_path / "many.nc")
    killed = start_writing(netcdf_build, tmp_path)
    killed.kill()
    killed.communicate(timeout=30)
    [left] = temporaries(tmp_path)
    live = start_writing(netcdf_build, tmp_path, others=[left])
    [held] = temporaries(tmp_path)  # the killed run's is gone
    # The live run's temporary stays while another run of the same result starts and ends beside it.
    (tmp_path / "small").mkdir()
    write_grid(tmp_path / "small" / "many.nc")
    done = run_batch(netcdf_build, tmp_path, "-o", ".", "small/many.nc")
    assert done.returncode == 0, done.stderr
    assert live.poll() is None, "the live run ended too soon to tell"
    assert temporaries(tmp_path) == [held]
    _, stderr = live.communicate(timeout=60)
    assert live.returncode == 0, stderr
    assert sorted(os.listdir(tmp_path)) == ["many.nc", "many.out.nc", "small"]


def test_a_result_that_cannot_take_its_name_fails_alone_and_leaves_no_file(netcdf_build, tmp_path):
    """Its place held by a directory that is not empty: the grid is named with the system's words,
    the run ends with 1, and the result's temporary file is gone."""
    write_grid(tmp_path / "grid.nc")
    (tmp_path / "grid.out.nc").mkdir()
    (tmp_path / "grid.out.nc" / "kept").write_text("")
    done = run_batch(netcdf_build, tmp_path, "grid.nc")
    assert done.returncode == 1, done.stderr
    lines = done.stderr.splitlines(keepends=True)
    assert lines[0].startswith(b"pycnova-batch: grid.nc: not written: ") and len(lines) == 2, lines
    assert sorted(os.listdir(tmp_path)) == ["grid.nc", "grid.out.nc"]
    assert os.listdir(tmp_path / "grid.out.nc") == ["kept"]


def test_a_profile_of_more_levels_than_memory_holds_fails_alone(netcdf_build, tmp_path):
    """Under a 400 MiB address space, a ragged profile of eight million levels is more than the
    computation holds: the file fails with error 98, named, no temporary file is left beside its
    result, and the next input is computed."""
    program = open(netcdf_build[-1], "rb").read()
    if netcdf_build[-1].lower().endswith(".exe") or b"__asan_init" in program or b"__tsan_init" in program:
        pytest.skip("wine and the sanitizers reserve more address space than the limit")
    n = 8_000_000
    with netCDF4.Dataset(tmp_path / "big.nc", "w", format="NETCDF4") as ds:
        ds.featureType = "profile"
        ds.createDimension("profile", 1)
        ds.createDimension("obs", n)
        rs = ds.createVariable("row_size", "i4", ("profile",))
        rs.sample_dimension = "obs"
        rs[:] = [n]
        z = ds.createVariable("depth", "f4", ("obs",))
        z.units, z.positive, z.axis = "m", "down", "Z"
        z[:] = np.arange(n, dtype=np.float32) * np.float32(1e-3)
        for name, standard in (("S", "sea_water_salinity"), ("T", "sea_water_temperature")):
            v = ds.createVariable(name, "f4", ("obs",))
            v.standard_name, v.coordinates = standard, "depth"
            v[:] = np.full(n, 35.0 if name == "S" else 10.0, dtype=np.float32)
    write_ragged(tmp_path / "small.nc")

    def limited():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))

    done = subprocess.run(netcdf_build + ["big.nc", "small.nc"], cwd=tmp_path, capture_output=True, timeout=300,
                          preexec_fn=limited)
    lines = done.stderr.decode().splitlines()
    assert done.returncode == 1, lines
    assert lines[0] == "pycnova-batch: big.nc: error 98 (cannot allocate memory for the file buffer - out of memory)"
    assert lines[-1].startswith("pycnova-batch: ") and " 1 failed" in lines[-1], lines
    assert sorted(p.name for p in tmp_path.iterdir()) == ["big.nc", "small.nc", "small.out.nc"]

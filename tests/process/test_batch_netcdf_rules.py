"""pycnova-batch's rule for which NetCDF variable is which and how its stored values become numbers,
at its edges: levels in either vertical order, heights and negative depths, packing attributes of the
wrong type, a variable asked for in two roles, a ragged array whose sample dimension is no dimension,
a projected grid under --velocities, and text variables among the candidates. Each refusal is pinned
by its whole line and status, and leaves no result."""
import os

import numpy as np
import pytest

from test_batch import batch, run_batch  # noqa: F401  the batch fixture and its runner
from test_batch_netcdf import DEPTHS, netcdf_build, salinity, temperature, write_grid  # noqa: F401

netCDF4 = pytest.importorskip("netCDF4")


def write_column(path, depths, attrs=None, salt_attrs=None, salt_type="f8", z_name="z"):
    """One cast over the dimension `z_name`: depth, SALT and TEMP, with the attributes given (None
    removes one). The library refuses a _FillValue of another type than its variable's, which a
    file may still hold: it is written under another name and renamed in the file's bytes."""
    depths = np.asarray(depths, float)
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        ds.createDimension(z_name, depths.size)
        z = ds.createVariable(z_name, "f8", (z_name,))
        given = {"units": "m", "standard_name": "depth", "positive": "down", **(attrs or {})}
        z.setncatts({k: v for k, v in given.items() if v is not None})
        z[:] = depths
        s = ds.createVariable("SALT", salt_type, (z_name,))
        t = ds.createVariable("TEMP", "f8", (z_name,))
        for v, values in ((s, salinity(np.abs(depths))), (t, temperature(np.abs(depths)))):
            v.set_auto_maskandscale(False)
            v[:] = values
        s.standard_name, t.standard_name = "sea_water_practical_salinity", "sea_water_temperature"
        for name, value in (salt_attrs or {}).items():
            if value is None:
                s.delncattr(name)
            else:
                s.setncattr(name.replace("_FillValue", "_FillValuX"), value)
    path.write_bytes(path.read_bytes().replace(b"_FillValuX", b"_FillValue"))


def quantities(path):
    with netCDF4.Dataset(path) as ds:
        return {q: ds[q][:].filled(np.nan) for q in ("density", "pressure", "geopotential_anomaly")}


def refused(batch, directory, name, *args):
    """The run's status and its first line; no result is left."""
    done = run_batch(batch, directory, *args, f"{name}.nc")
    assert not (directory / f"{name}.out.nc").exists()
    return done.returncode, done.stderr.decode().splitlines()[0]


@pytest.mark.parametrize("order", [slice(None, None, -1), slice(None)])
def test_levels_in_either_vertical_order_give_the_same_profile(netcdf_build, tmp_path, order):
    """Heights from -2000 m up to 0 (positive up), or depths from 2000 m up to 0: the levels are
    taken deepest last, so the anomaly is 0 at 2000 m as for the same cast written top down."""
    down = np.asarray(DEPTHS)
    write_column(tmp_path / "down.nc", down)
    given = 0.0 - down[::-1] if order.step else down[::-1]
    attrs = {"positive": "up", "standard_name": "height"} if order.step else {}
    write_column(tmp_path / "up.nc", given, attrs)
    for name in ("down", "up"):
        done = run_batch(netcdf_build, tmp_path, f"{name}.nc")
        assert done.returncode == 0, done.stderr
    want, got = quantities(tmp_path / "down.out.nc"), quantities(tmp_path / "up.out.nc")
    for q in want:
        assert np.array_equal(got[q][::-1].view(np.uint64), want[q].view(np.uint64)), q
    assert want["geopotential_anomaly"][-1] == 0.0 and want["geopotential_anomaly"][0] > 30
    with netCDF4.Dataset(tmp_path / "up.out.nc") as ds:
        assert ds["geopotential_anomaly"].long_name == "geopotential anomaly relative to the deepest valid level"


PRESSURE = {"units": "dbar", "standard_name": "sea_water_pressure", "positive": None}


@pytest.mark.parametrize("depths,attrs,line", [
    ([0, 50, 10, 100], {}, "depth z is not monotonic: 10 m at level 2 after 50 m at level 1"),
    ([0, 50, 50, 100], {}, "depth z repeats 50 m at levels 1 and 2"),
    ([100, 50, 50, 0], {}, "depth z repeats 50 m at levels 1 and 2"),
    # A pressure is shown in decibars, whatever its unit in the file.
    ([0, 50, 10, 100], PRESSURE, "pressure z is not monotonic: 10 dbar at level 2 after 50 dbar at level 1"),
    ([0, 5e5, 5e5, 1e6], {**PRESSURE, "units": "Pa"}, "pressure z repeats 50 dbar at levels 1 and 2"),
])
def test_depths_neither_increasing_nor_decreasing_are_refused(netcdf_build, tmp_path, depths, attrs, line):
    write_column(tmp_path / "bad.nc", depths, attrs)
    assert refused(netcdf_build, tmp_path, "bad") == (1, "pycnova-batch: bad.nc: " + line)


def write_ragged(path, depths, sample_dimension="obs"):
    """Profiles one after another along obs, each a list of depths."""
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("profile", len(depths))
        ds.createDimension("obs", sum(map(len, depths)))
        rs = ds.createVariable("row_size", "i4", ("profile",))
        rs.sample_dimension = sample_dimension
        rs[:] = [len(d) for d in depths]
        z = ds.createVariable("z", "f8", ("obs",))
        z.units, z.positive = "m", "down"
        flat = np.concatenate([np.asarray(d, float) for d in depths])
        z[:] = flat
        for name, standard, f in (("S", "sea_water_salinity", salinity), ("T", "sea_water_temperature", temperature)):
            v = ds.createVariable(name, "f8", ("obs",))
            v.standard_name = standard
            v[:] = f(flat)


def test_a_ragged_cast_out_of_order_is_named_and_a_reversed_one_sorted(netcdf_build, tmp_path):
    write_ragged(tmp_path / "bad.nc", [DEPTHS, [0, 50, 10]])
    assert refused(netcdf_build, tmp_path, "bad") == (
        1, "pycnova-batch: bad.nc: the cast at profile 1: depth z is not monotonic: 10 m at level 2 after 50 m at level 1")
    write_ragged(tmp_path / "down.nc", [DEPTHS, DEPTHS[:4]])
    write_ragged(tmp_path / "mixed.nc", [DEPTHS[::-1], DEPTHS[:4]])
    for name in ("down", "mixed"):
        assert run_batch(netcdf_build, tmp_path, f"{name}.nc").returncode == 0
    want, got = quantities(tmp_path / "down.out.nc"), quantities(tmp_path / "mixed.out.nc")
    n = len(DEPTHS)
    for q in want:
        assert np.array_equal(got[q][:n][::-1].view(np.uint64), want[q][:n].view(np.uint64)), q
        assert np.array_equal(got[q][n:].view(np.uint64), want[q][n:].view(np.uint64)), q


@pytest.mark.parametrize("sample_dimension,sizes,line", [
    ("samples", None, 'row size row_size: its sample_dimension "samples" names no dimension'),
    ("obs", [len(DEPTHS), -1, 0], "row size row_size has a negative count"),
    ("obs", [len(DEPTHS), len(DEPTHS), len(DEPTHS) + 1], "the row sizes of row_size count more levels than S holds"),
])
def test_row_sizes_that_do_not_fit_their_sample_dimension_are_refused(netcdf_build, tmp_path, sample_dimension,
                                                                      sizes, line):
    write_ragged(tmp_path / "bad.nc", [DEPTHS, DEPTHS, DEPTHS], sample_dimension=sample_dimension)
    if sizes is not None:
        with netCDF4.Dataset(tmp_path / "bad.nc", "a") as ds:
            ds["row_size"][:] = sizes
    assert refused(netcdf_build, tmp_path, "bad") == (1, "pycnova-batch: bad.nc: " + line)


def test_heights_and_negative_depths(netcdf_build, tmp_path):
    """A height by its standard name is negated; a depth of no positive attribute whose values are all
    at or below 0 is refused; a depth just above the surface is kept, one above -5 m is missing."""
    down = np.asarray(DEPTHS)
    write_column(tmp_path / "down.nc", down)
    write_column(tmp_path / "height.nc", 0.0 - down, {"standard_name": "height", "positive": None})
    for name, args in (("down", ()), ("height", ("--var", "depth=z"))):
        done = run_batch(netcdf_build, tmp_path, *args, f"{name}.nc")
        assert done.returncode == 0, done.stderr
    want, got = quantities(tmp_path / "down.out.nc"), quantities(tmp_path / "height.out.nc")
    for q in want:
        assert np.array_equal(got[q].view(np.uint64), want[q].view(np.uint64)), q

    write_column(tmp_path / "ambiguous.nc", 0.0 - down, {"positive": None})
    assert refused(netcdf_build, tmp_path, "ambiguous") == (
        1, 'pycnova-batch: ambiguous.nc: depth z: every value is at or below 0 and no attribute positive says '
           'whether it is a depth or a height: give z the attribute positive ("down" or "up")')

    write_column(tmp_path / "surface.nc", [-3.0, -20.0, 100.0, 500.0], {"positive": "down"})
    done = run_batch(netcdf_build, tmp_path, "surface.nc")
    assert done.returncode == 0, done.stderr
    lines = done.stderr.decode().splitlines()
    assert lines[0] == "pycnova-batch: surface.nc: 1 level shallower than -5 m taken as missing"
    got = quantities(tmp_path / "surface.out.nc")
    assert np.isnan(got["density"][1]) and np.isfinite(got["density"][[0, 2, 3]]).all()
    assert got["pressure"][0] < 0  # kept as it is read


@pytest.mark.parametrize("attrs,line", [
    ({"scale_factor": "2"}, "salinity SALT: scale_factor must be a number, not text"),
    ({"add_offset": "x"}, "salinity SALT: add_offset must be a number, not text"),
    ({"_FillValue": "abc"}, "salinity SALT: _FillValue must be a number, not text"),
    ({"missing_value": "-9"}, "salinity SALT: missing_value must be a number, not text"),
    ({"valid_range": "0 40"}, "salinity SALT: valid_range must be two numbers, not text"),
    ({"valid_min": "0"}, "salinity SALT: valid_min must be a number, not text"),
    ({"scale_factor": np.array([2.0, 3.0])}, "salinity SALT: scale_factor must be one number, not 2"),
    ({"_FillValue": np.array([1.0, 2.0])}, "salinity SALT: _FillValue must be one number, not 2"),
    ({"valid_range": np.array([0.0])}, "salinity SALT: valid_range must be two numbers, not 1"),
    ({"valid_max": np.array([], np.float64)}, "salinity SALT: valid_max must be one number, not 0"),
])
def test_packing_attributes_of_the_wrong_type_or_shape_are_refused(netcdf_build, tmp_path, attrs, line):
    write_column(tmp_path / "bad.nc", DEPTHS, salt_attrs=attrs)
    assert refused(netcdf_build, tmp_path, "bad") == (1, "pycnova-batch: bad.nc: " + line)


@pytest.mark.parametrize("var,line", [
    ("salinity=TEMP", "TEMP is chosen as both salinity and temperature: name each with its own --var"),
    ("depth=SALT,temperature=SALT", "SALT is chosen as both salinity and temperature: name each with its own --var"),
    ("depth=TEMP", "TEMP is chosen as both depth and temperature: name each with its own --var"),
])
def test_one_variable_in_two_roles_is_refused(netcdf_build, tmp_path, var, line):
    write_column(tmp_path / "bad.nc", DEPTHS)
    assert refused(netcdf_build, tmp_path, "bad", "--var", var) == (1, "pycnova-batch: bad.nc: " + line)


def test_a_text_variable_with_the_standard_name_is_among_the_candidates(netcdf_build, tmp_path):
    with netCDF4.Dataset(tmp_path / "text.nc", "w") as ds:
        ds.createDimension("z", 3)
        ds.createDimension("chars", 4)
        z = ds.createVariable("z", "f8", ("z",))
        z.units, z.positive = "m", "down"
        z[:] = [0.0, 10.0, 20.0]
        s = ds.createVariable("SALT", "S1", ("z", "chars"))
        s.standard_name = "sea_water_practical_salinity"
        label = ds.createVariable("label", str, ("z",))
        label.standard_name = "sea_water_practical_salinity"
        t = ds.createVariable("TEMP", "f8", ("z",))
        t.standard_name = "sea_water_temperature"
        t[:] = [20.0, 19.0, 18.0]
    assert refused(netcdf_build, tmp_path, "text") == (
        1, "pycnova-batch: text.nc: no salinity variable (standard_name sea_water_practical_salinity or "
           "sea_water_salinity); candidates: TEMP, SALT (holds no numbers), label (holds no numbers); "
           "name one with --var salinity=NAME")


@pytest.mark.parametrize("lat,lon,line", [
    ([10.0, 12.0, 11.0], None,
     "the grid's latitudes are not finite values from -90 to 90 degrees, strictly increasing or decreasing"),
    (None, [0.0, 120.0, 240.0, 360.0],
     "the grid's longitudes are not finite, strictly increasing and spanning less than 360 degrees"),
])
def test_velocities_on_a_grid_of_bad_coordinates_are_refused(netcdf_build, tmp_path, lat, lon, line):
    write_grid(tmp_path / "bad.nc")
    with netCDF4.Dataset(tmp_path / "bad.nc", "a") as ds:
        ds["lat"].units, ds["lon"].units = "degrees_north", "degrees_east"
        for name, values in (("lat", lat), ("lon", lon)):
            if values is not None:
                ds[name][:] = values
    assert refused(netcdf_build, tmp_path, "bad", "--velocities") == (1, "pycnova-batch: bad.nc: --velocities: " + line)


def test_velocities_on_a_projected_grid_are_refused(netcdf_build, tmp_path):
    """Axes in km along projection_x/y_coordinate (with their axis letters) are no latitudes."""
    with netCDF4.Dataset(tmp_path / "projected.nc", "w") as ds:
        for name, n in (("depth", len(DEPTHS)), ("y", 3), ("x", 4)):
            ds.createDimension(name, n)
        z = ds.createVariable("depth", "f8", ("depth",))
        z.units, z.positive = "m", "down"
        z[:] = DEPTHS
        for name, letter in (("y", "Y"), ("x", "X")):
            v = ds.createVariable(name, "f8", (name,))
            v.units, v.axis, v.standard_name = "km", letter, f"projection_{name}_coordinate"
            v[:] = np.arange(len(v)) * 10.0
        for name, standard, f in (("S", "sea_water_salinity", salinity), ("T", "sea_water_temperature", temperature)):
            v = ds.createVariable(name, "f8", ("depth", "y", "x"))
            v.standard_name = standard
            v[:] = f(np.asarray(DEPTHS))[:, None, None] + np.zeros((1, 3, 4))
    assert refused(netcdf_build, tmp_path, "projected", "--velocities") == (
        1, "pycnova-batch: projected.nc: --velocities needs a grid over latitude and longitude (coordinate "
           "variables in degrees_north and degrees_east): y is projection_y_coordinate in km")
    assert run_batch(netcdf_build, tmp_path, "projected.nc").returncode == 0
    assert sorted(os.listdir(tmp_path)) == ["projected.nc", "projected.out.nc"]

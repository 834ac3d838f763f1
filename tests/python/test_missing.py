"""Missing levels and a chosen reference depth from Python: pycnova.profile(skipna=,
reference_depth=) against the independent computation of tools/check/check_results.py, bit for bit;
pycnova.xarray.profile's convention (NaN missing by default, variables by standard name); Dask
arrays handed to pycnova.profile and pycnova.density staying lazy."""
import dask
import dask.array as da
import numpy as np
import pytest
import xarray as xr

import pycnova
import pycnova.xarray
from conftest import check_results, same_bits, same_profile


def independent(z, s, t, skipna, reference_depth):
    levels = list(zip(*(np.asarray(a, dtype=np.float64).tolist() for a in (z, s, t))))
    return [np.array(c) for c in check_results.valid_quantities(levels, skipna, reference_depth)]


def with_nan(example, levels, column):
    arrays = [a.copy() for a in example]
    for i in levels:
        arrays[column][i] = np.nan
    return arrays


@pytest.mark.parametrize("gaps, column, reference", [
    ([], 0, None),                 # nothing missing: the plain computation
    ([0, 1], 1, None),             # gaps at the top
    ([20, 21, 55], 2, None),       # in the middle
    ([96, 97], 0, None),           # at the bottom: the last valid level is the reference
    ([10, 70], 1, 50),             # a reference in the middle, a gap below it
    ([50], 2, 50),                 # the reference level missing: the point between 49 and 51
    (list(range(98)), 0, None),    # nothing valid
])
def test_profile_with_gaps_and_a_reference_is_the_independent_computation(example, gaps, column, reference):
    z, s, t = with_nan(example, gaps, column)
    depth = None if reference is None else float(example.depth[reference])
    got = pycnova.profile(z, s, t, skipna=True, reference_depth=depth)
    assert same_profile(got, independent(z, s, t, True, depth))
    if not gaps and reference is None:
        assert same_profile(got, pycnova.profile(z, s, t))


@pytest.mark.parametrize("dbar", [0.5, 1000.0, 2222.5])
def test_a_reference_pressure_is_the_independent_computation(example, dbar):
    z, s, t = with_nan(example, [30], 1)
    got = pycnova.profile(z, s, t, skipna=True, reference_pressure=dbar)
    want = check_results.valid_quantities(list(zip(z, s, t)), True, reference_pressure=dbar * 1e4)
    assert [x.hex() for x in got.geopotential_anomaly] == [float(x).hex() for x in want[4]]
    with pytest.raises(ValueError, match="one or the other"):
        pycnova.profile(z, s, t, reference_depth=10.0, reference_pressure=dbar)


def test_defaults_keep_the_programs_rule_and_options_work_on_many_casts(example):
    z, s, t = with_nan(example, [40], 2)
    plain = pycnova.profile(z, s, t)
    assert np.isnan(plain.geopotential_anomaly[:41]).all()
    assert same_profile(pycnova.profile(z, s, t, skipna=False), plain)
    # A reference the cast has, without skipna: the NaN still goes into every level above it.
    ref = pycnova.profile(z, s, t, reference_depth=float(example.depth[60]))
    assert same_profile(ref, independent(z, s, t, False, float(example.depth[60])))

    # Casts along axis 0, one depth grid, a masked value as a missing level; the result masked there.
    ts = np.ma.masked_invalid(np.stack([example.temperature, t, example.temperature + 1.0], axis=1))
    got = pycnova.profile(example.depth, example.salinity[:, None], ts, axis=0, skipna=True,
                          reference_depth=float(example.depth[80]))
    assert np.ma.isMaskedArray(got.density) and got.density.mask[40, 1] and not got.density.mask[40, 0]
    for k in range(3):
        want = independent(example.depth, example.salinity, ts[:, k].filled(np.nan), True, float(example.depth[80]))
        assert same_profile([r[:, k].filled(np.nan) for r in got], want)


@pytest.mark.parametrize("options, exception, words", [
    ({"reference_depth": "1000"}, TypeError, "reference_depth must be a number"),
    ({"reference_depth": True}, TypeError, "reference_depth must be a number"),
    ({"reference_depth": np.nan}, ValueError, "finite"),
    ({"skipna": 1}, TypeError, "skipna must be True or False"),
])
def test_options_that_are_not_what_they_say_are_clear_errors(example, options, exception, words):
    with pytest.raises(exception, match=words):
        pycnova.profile(*example, **options)


def test_dask_arrays_stay_lazy_with_the_same_bits(example):
    computed = []  # the blocks of temperature as Dask computes them

    def seen(block):
        computed.append(block.shape)
        return block

    casts = 10
    s = example.salinity + np.linspace(-0.1, 0.1, casts)[:, None]
    t = np.tile(example.temperature, (casts, 1))
    t[3, 20] = np.nan
    lazy_t = da.from_array(t, chunks=(4, 49)).map_blocks(seen, meta=np.empty((0, 0)))
    with dask.config.set(scheduler="threads"):
        result = pycnova.profile(example.depth, da.from_array(s, chunks=(5, 98)), lazy_t, skipna=True,
                                 reference_depth=float(example.depth[70]))
        density = pycnova.density(da.from_array(example.depth, chunks=40), 35.0, lazy_t)
        assert all(isinstance(r, da.Array) for r in result) and isinstance(density, da.Array)
        assert computed == []
        assert result.density.chunks[1] == (98,)  # whole casts in a block
        want = pycnova.profile(example.depth, s, t, skipna=True, reference_depth=float(example.depth[70]))
        assert same_profile(dask.compute(*result), want)
        assert same_bits(density.compute(), pycnova.density(example.depth, 35.0, t))
    # The levels along axis 0, and the errors of the numpy path before anything is computed.
    z = np.tile(example.depth[:, None], (1, casts))
    along0 = pycnova.profile(da.from_array(z, chunks=(30, 3)), s.T, t.T, axis=0)
    assert same_profile([r.compute() for r in along0], pycnova.profile(z, s.T, t.T, axis=0))
    with pytest.raises(ValueError, match="shapes do not match"):
        pycnova.profile(da.zeros((3, 5)), np.zeros((4, 5)), 0.0)
    with pytest.raises(TypeError, match="real numbers"):
        pycnova.density(da.from_array(np.array(["a"])), 35.0, 1.0)


@pytest.mark.parametrize("function, depth, salinity, temperature, axis", [
    ("profile", np.zeros((3, 98)), np.zeros((4, 98)), 1.0, -1),   # shapes that do not fit
    ("profile", np.zeros(98), np.zeros((2, 97)), 1.0, -1),        # a depth grid that is not the levels
    ("profile", np.zeros((2, 5)), 35.0, 1.0, 2),                  # an axis out of range
    ("profile", np.zeros((2, 0)), 35.0, 1.0, -1),                 # no level
    ("profile", np.array(0.0), 35.0, 1.0, -1),                    # scalars
    ("profile", np.zeros((2, 5)), "35", 1.0, -1),                 # not numbers
    ("density", np.zeros(2), np.zeros(3), 1.0, None),
    ("density", np.zeros(2), 35.0, np.array(["a", "b"]), None),
])
def test_dask_input_is_refused_as_numpy_input_is(function, depth, salinity, temperature, axis):
    """The same rules of arguments whichever path computes: the same error, word for word."""
    call = getattr(pycnova, function)
    options = {} if axis is None else {"axis": axis}
    with pytest.raises((TypeError, ValueError)) as eager:
        call(depth, salinity, temperature, **options)
    with pytest.raises(eager.type) as lazy:
        call(da.from_array(depth), salinity, temperature, **options)
    assert str(lazy.value) == str(eager.value)


@pytest.fixture
def grid(example):
    """Casts on a small latitude x longitude grid read back from NetCDF: fill values decoded to NaN
    (land, a column shallower than the others), salinity under CF's other standard name."""
    z = example.depth
    s = np.broadcast_to(example.salinity, (2, 3, 98)).copy()
    t = np.broadcast_to(example.temperature, (2, 3, 98)).copy() + np.arange(6.0).reshape(2, 3, 1)
    t[0, 0, :] = np.nan          # land
    s[1, 2, 60:] = np.nan        # shallower than the reference
    t[0, 1, 30] = np.nan         # a gap
    return xr.Dataset(
        {"SALT": (("lat", "lon", "z"), s, {"standard_name": "sea_water_salinity"}),
         "TEMP": (("lat", "lon", "z"), t, {"standard_name": "sea_water_temperature"}),
         "DEPTH": ("z", z, {"standard_name": "depth", "units": "m"})},
        coords={"lat": [10.0, 11.0], "lon": [140.0, 141.0, 142.0]})


def test_xarray_profile_skips_nan_by_default_and_records_the_reference(grid, tmp_path):
    grid.to_netcdf(tmp_path / "grid.nc")
    ds = xr.open_dataset(tmp_path / "grid.nc", chunks={"lat": 1})
    depth = float(grid.DEPTH[65])
    result = pycnova.xarray.profile(ds, level_dim="z", reference_depth=depth)
    assert isinstance(result.density.data, da.Array)
    anomaly = result.geopotential_anomaly
    assert anomaly.attrs["reference_depth"] == depth and f"{depth:g} m" in anomaly.attrs["long_name"]
    want = pycnova.profile(grid.DEPTH.values, grid.SALT.values, grid.TEMP.values, skipna=True, reference_depth=depth)
    for name, values in zip(pycnova.Profile._fields, want):
        assert same_bits(result[name].values, values), name
    assert np.isnan(anomaly.values[0, 0]).all() and np.isnan(anomaly.values[1, 2]).all()  # land, too shallow
    assert np.isfinite(anomaly.values[0, 1, :66]).sum() == 65                            # the gap at 30 only

    # skipna=False is the program's rule, and variables= names the inputs.
    renamed = grid.rename(SALT="S_an").drop_vars("TEMP").assign(T_an=grid.TEMP.copy().assign_attrs(standard_name="unknown"))
    plain = pycnova.xarray.profile(renamed, level_dim="z", skipna=False,
                                   variables={"salinity": "S_an", "temperature": "T_an"})
    assert same_bits(plain.geopotential_anomaly.values,
                     pycnova.profile(grid.DEPTH.values, grid.SALT.values, grid.TEMP.values).geopotential_anomaly)


def test_xarray_finds_a_height_axis_by_its_direction_and_negates_it(grid):
    heights = grid.rename(DEPTH="elevation").assign(
        elevation=("z", 0.0 - grid.DEPTH.values, {"positive": " UP ", "units": "m"}))
    got = pycnova.xarray.profile(heights, level_dim="z")
    want = pycnova.xarray.profile(grid, level_dim="z")
    for name in pycnova.Profile._fields:
        assert same_bits(got[name].values, want[name].values), name
    # A height of 0 is a depth of +0: the surface level's pressure is +0 too.
    assert heights.elevation.values[0] == 0 and not np.signbit(got.pressure.values[0, 1, 0])
    downward = heights.assign(elevation=grid.DEPTH.assign_attrs(positive="down"))
    assert same_bits(pycnova.xarray.profile(downward, level_dim="z").density.values, want.density.values)


def test_xarray_takes_a_reference_pressure_as_the_array_path_does(example):
    xarray = pytest.importorskip("xarray")
    import pycnova.xarray  # noqa: F401
    z, s, t = with_nan(example, [], 0)
    ds = xarray.Dataset({"depth": ("z", z, {"units": "m", "positive": "down"}), "salinity": ("z", s),
                         "temperature": ("z", t)})
    got = pycnova.xarray.profile(ds, level_dim="z", reference_pressure=1000.0)["geopotential_anomaly"]
    want = pycnova.profile(z, s, t, skipna=True, reference_pressure=1000.0).geopotential_anomaly
    assert got.values.tobytes() == want.tobytes()
    assert got.attrs["reference_pressure"] == 1000.0 and "1000 dbar" in got.attrs["long_name"]

"""pycnova.xarray: Datasets and DataArrays in, a Dataset with units and names out, lazy on Dask and
the same bits as pycnova.profile; through NetCDF and Zarr unchanged."""
import warnings

import dask
import dask.array
import numpy as np
import pytest
import xarray as xr

import pycnova
import pycnova.xarray
from conftest import same_bits


@pytest.fixture
def ds(example):
    """Twelve casts on the example's depth grid, with CF attributes."""
    shift = np.linspace(-3.0, 3.0, 12)[:, None]
    return xr.Dataset(
        {"salinity": (("cast", "level"), example.salinity + 0.05 * shift, {"standard_name": "sea_water_practical_salinity"}),
         "temperature": (("cast", "level"), example.temperature + shift, {"standard_name": "sea_water_temperature"}),
         "depth": ("level", example.depth, {"standard_name": "depth", "units": "m"})},
        coords={"cast": np.arange(12)})


def expected(ds):
    return pycnova.profile(ds.depth.values, ds.salinity.values, ds.temperature.values)


def assert_same(result, profile):
    for name, values in zip(pycnova.Profile._fields, profile):
        assert result[name].dims == ("cast", "level")
        assert same_bits(result[name].values, values), name


def test_dataset_and_dataarrays_give_the_numpy_bits_with_units_and_names(ds):
    result = pycnova.xarray.profile(ds, level_dim="level")
    assert_same(result, expected(ds))
    assert list(result.data_vars) == list(pycnova.Profile._fields)
    assert result.density.attrs["units"] == "kg m-3"
    assert result.density.attrs["standard_name"] == "sea_water_density"
    assert result.geopotential_anomaly.attrs["units"] == "m2 s-2"
    assert all("long_name" in result[name].attrs for name in result.data_vars)
    assert (result.cast == ds.cast).all()

    by_arrays = pycnova.xarray.profile(ds.depth, ds.salinity, ds.temperature)  # level_dim from the 1-d depth
    assert by_arrays.identical(result)
    by_names = pycnova.xarray.profile(ds.rename(salinity="S"), level_dim="level", variables={"salinity": "S"})
    assert by_names.identical(result)
    # Levels first in the input: the result keeps the input's order of dimensions.
    transposed = pycnova.xarray.profile(ds.transpose("level", "cast"), level_dim="level")
    assert transposed.density.dims == ("level", "cast")
    assert_same(transposed.transpose("cast", "level"), expected(ds))


def test_a_pressure_dataarray_is_pycnova_profile_s_pressure(ds):
    # The example's depths taken as pressures [dbar]: pycnova.profile's pressure= bits, lazily too, and
    # those of a Dataset whose vertical coordinate is that pressure by its name and unit.
    pressure = ds.depth.rename("PRES").assign_attrs(units="dbar", standard_name="sea_water_pressure")
    want = pycnova.profile(None, ds.salinity.values, ds.temperature.values, pressure=pressure.values)
    assert_same(pycnova.xarray.profile(None, ds.salinity, ds.temperature, pressure=pressure), want)
    lazy = pycnova.xarray.profile(None, ds.salinity.chunk({"cast": 5}), ds.temperature, pressure=pressure)
    assert lazy.density.chunks is not None
    assert_same(lazy.compute(), want)
    by_dataset = pycnova.xarray.profile(ds.drop_vars("depth").assign(PRES=pressure), level_dim="level",
                                        range_check=False)
    assert_same(by_dataset, want)
    with pytest.raises(TypeError, match="not both"):
        pycnova.xarray.profile(ds.depth, ds.salinity, ds.temperature, pressure=pressure)


def test_chunked_input_is_lazy_and_gives_the_same_bits(ds):
    blocks_read = []  # the shapes of the input's chunks as they are read

    def read_block(block):
        if block.shape[-1] >= 18:  # not the tiny stand-ins Dask passes to learn the result's type
            blocks_read.append(block.shape)
        return block
    chunked = ds.chunk({"cast": 5, "level": 40})  # the levels are joined into one chunk
    chunked["temperature"] = chunked.temperature.copy(data=chunked.temperature.data.map_blocks(read_block))
    with dask.config.set(scheduler="sync"):
        result = pycnova.xarray.profile(chunked, level_dim="level")
        assert isinstance(result.density.data, dask.array.Array)
        assert result.density.chunks == ((5, 5, 2), (98,))
        assert blocks_read == []  # no data read yet
        assert_same(result.compute(), expected(ds))
        assert len(blocks_read) == 9  # 3 chunks of casts x 3 of levels, each once


@pytest.mark.parametrize("order", [slice(None), slice(None, None, -1)], ids=["increasing", "decreasing"])
def test_masked_values_in_dask_chunks_are_missing_in_either_order(ds, order):
    """Masked salinities in the chunks of a Dask-backed DataArray are missing as NaN are, whether
    the depths increase or are taken in reverse."""
    mask = np.zeros(ds.salinity.shape, bool)
    mask[0, 30] = mask[5, 0] = mask[11, 97] = True
    salinity = np.where(mask, 1e6, ds.salinity.values)[:, order]
    masked = np.ma.masked_array(salinity, mask=mask[:, order])
    holed = np.where(mask, np.nan, ds.salinity.values)
    result = pycnova.xarray.profile(xr.DataArray(ds.depth.values[order], dims="level"),
                                    xr.DataArray(dask.array.from_array(masked, chunks=(5, -1)), dims=("cast", "level")),
                                    xr.DataArray(ds.temperature.values[:, order], dims=("cast", "level")),
                                    level_dim="level")
    want = pycnova.profile(ds.depth.values, holed, ds.temperature.values, skipna=True)
    with dask.config.set(scheduler="sync"):
        for name, values in zip(pycnova.Profile._fields, want):
            assert same_bits(np.ma.filled(result[name].values, np.nan)[:, order], values), name


def test_masked_values_in_dask_chunks_are_missing_in_a_section(ds):
    """A masked salinity in a Dask chunk of a section is missing as NaN is: the velocities of the
    same bits as the section with NaN there."""
    casts = ds.isel(cast=slice(0, 3))
    mask = np.zeros(casts.salinity.shape, bool)
    mask[1, 40] = True
    masked = np.ma.masked_array(np.where(mask, 1e6, casts.salinity.values), mask=mask)
    holed = np.where(mask, np.nan, casts.salinity.values)
    position = {"latitude": xr.DataArray([10.0, 10.5, 11.0], dims="cast"),
                "longitude": xr.DataArray([140.0, 140.5, 141.0], dims="cast")}

    def section(salinity):
        return pycnova.xarray.geostrophic_velocity(casts.depth, salinity, casts.temperature, **position,
                                                   station_dim="cast", level_dim="level")
    got = section(xr.DataArray(dask.array.from_array(masked, chunks=-1), dims=("cast", "level")))
    want = section(xr.DataArray(holed, dims=("cast", "level")))
    with dask.config.set(scheduler="sync"):
        for name in ("velocity", "geopotential_first", "geopotential_second", "reference_depth"):
            assert same_bits(got[name].values, want[name].values), name


@pytest.mark.parametrize("store", ["netcdf", "zarr"])
def test_result_goes_through_netcdf_and_zarr_unchanged(ds, tmp_path, store):
    result = pycnova.xarray.profile(ds.chunk({"cast": 5}), level_dim="level")
    if store == "netcdf":
        result.to_netcdf(tmp_path / "out.nc")
        back = xr.open_dataset(tmp_path / "out.nc")
    else:
        result.to_zarr(tmp_path / "out.zarr")
        back = xr.open_zarr(tmp_path / "out.zarr")
    assert_same(back.load(), expected(ds))
    for name in result.data_vars:
        assert back[name].attrs == result[name].attrs


def same_store(a, b):
    """Whether two Zarr stores hold the same variables: values bit for bit, attributes and chunks."""
    a, b = xr.open_zarr(a), xr.open_zarr(b)
    assert list(a.variables) == list(b.variables)
    for name in a.variables:
        assert a[name].dims == b[name].dims and a[name].attrs == b[name].attrs, name
        assert a[name].encoding.get("chunks") == b[name].encoding.get("chunks"), name
        assert same_bits(a[name].values, b[name].values), name
    return True


@pytest.mark.parametrize("layout", ["chunked", "levels first", "depths decreasing", "in memory", "a slice of casts"])
def test_profile_to_zarr_writes_the_store_to_zarr_writes(ds, tmp_path, layout):
    given = {"chunked": lambda: ds.chunk({"cast": 5}),
             "levels first": lambda: ds.transpose("level", "cast").chunk({"cast": 5, "level": 40}),
             "depths decreasing": lambda: ds.isel(level=slice(None, None, -1)).chunk({"cast": 5}),
             "in memory": lambda: ds,
             "a slice of casts": lambda: ds.chunk({"cast": 4}).isel(cast=slice(4, 11))}[layout]()
    with dask.config.set(scheduler="sync"):
        pycnova.xarray.profile(given, level_dim="level", reference_depth=500.0).to_zarr(tmp_path / "to_zarr.zarr")
        written = pycnova.xarray.profile_to_zarr(given, tmp_path / "tasks.zarr", level_dim="level",
                                                 reference_depth=500.0)
    assert written is None
    assert same_store(tmp_path / "to_zarr.zarr", tmp_path / "tasks.zarr")


def test_profile_to_zarr_lays_out_the_store_and_writes_when_computed(ds, tmp_path):
    store = tmp_path / "out.zarr"
    chunked = ds.chunk({"cast": 5})
    writes = pycnova.xarray.profile_to_zarr(chunked, store, level_dim="level", compute=False)
    assert np.isnan(xr.open_zarr(store, consolidated=False).density.values).all()  # laid out, not computed
    writes.compute(scheduler="sync")
    assert_same(xr.open_zarr(store).load(), expected(ds))
    with pytest.raises(Exception, match="already exists|contains"):  # mode "w-" keeps what is there
        pycnova.xarray.profile_to_zarr(chunked, store, level_dim="level")
    assert_same(xr.open_zarr(store).load(), expected(ds))


@pytest.mark.parametrize("call, exception, words", [
    (lambda ds: pycnova.xarray.profile(ds.depth, ds.salinity.values, ds.temperature), TypeError, "DataArray"),
    (lambda ds: pycnova.xarray.profile(ds, level_dim="cast"), ValueError, "no dimension 'cast'"),
    (lambda ds: pycnova.xarray.profile(ds.drop_vars("depth"), level_dim="level"), KeyError, "no depth variable"),
    (lambda ds: pycnova.xarray.profile(ds, level_dim="level", variables={"s": "salinity"}), KeyError,
     "takes the keys depth, salinity, temperature"),
    (lambda ds: pycnova.xarray.profile(ds.salinity, ds.salinity, ds.temperature), ValueError, "level_dim"),
    (lambda ds: pycnova.xarray.profile(ds.assign(temperature=ds.temperature.astype(str)), level_dim="level"),
     KeyError, r"candidates: salinity, depth, temperature \(holds no numbers\)"),
])
def test_inputs_that_do_not_fit_are_clear_errors(ds, call, exception, words):
    with pytest.raises(exception, match=words):
        call(ds)


def spiked(chunked=False):
    """Two casts whose levels 3 and 5 read a salinity of 1999 and a temperature of 45 (an
    instrument's span limit and a sensor out of the water), and whose level 7 is missing."""
    z = np.array([0.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0])
    s = np.tile(34.5 + 0.3 * np.tanh(z / 500.0), (2, 1))
    t = np.tile(25.0 * np.exp(-z / 800.0) + 2.0, (2, 1))
    s[0, 3], t[1, 5], s[1, 7] = 1999.0, 45.0, np.nan
    data = xr.Dataset({"z": ("level", z, {"units": "m", "standard_name": "depth"}),
                       "s": (("cast", "level"), s, {"standard_name": "sea_water_practical_salinity"}),
                       "t": (("cast", "level"), t, {"standard_name": "sea_water_temperature"})})
    return data.chunk({"cast": 1}) if chunked else data


@pytest.mark.parametrize("given,range_check,applied", [
    ("dataset", None, True), ("dataset", False, False), ("arrays", None, False), ("arrays", True, True),
    ("chunked", None, True),
])
def test_the_range_rule_is_on_for_a_dataset_and_off_for_arrays(given, range_check, applied):
    data = spiked(chunked=given == "chunked")
    inputs = (data,) if given != "arrays" else (data.z, data.s, data.t)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = pycnova.xarray.profile(*inputs, range_check=range_check)
    # By hand: the values outside the range made missing, or kept as given.
    want = spiked()
    if applied:
        want["s"][0, 3] = want["t"][1, 5] = np.nan
    for name, values in zip(pycnova.Profile._fields, pycnova.profile(want.z.values, want.s.values, want.t.values,
                                                                      skipna=True)):
        assert same_bits(result[name].values, values), name
    said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    assert said == (["2 levels out of range taken as missing"] if applied and given != "chunked" else [])


@pytest.mark.parametrize("spikes", [[], [(0, 0)], [(1, 7)], [(0, 0), (1, 7)], [(0, 4), (1, 2)]],
                         ids=["none", "first", "last", "first-and-last", "inside"])
@pytest.mark.parametrize("chunked", [False, True])
@pytest.mark.filterwarnings("ignore:.* levels out of range taken as missing")
def test_the_range_rule_changes_only_its_values_and_never_the_input(spikes, chunked):
    # A chunk the rule leaves alone goes on as it is; one it changes is a new array whose values
    # before and after the first change are the input's.
    data = spiked()
    data["s"][0, 3], data["t"][1, 5] = data["s"][0, 2], data["t"][1, 4]
    for cast, level in spikes:
        data["s"][cast, level] = 1999.0
    data["t"][0, 1] = -0.0
    given = data.copy(deep=True)
    result = pycnova.xarray.profile(data.chunk({"cast": 1}) if chunked else data)
    want = given.copy(deep=True)
    for cast, level in spikes:
        want["s"][cast, level] = np.nan
    for name, values in zip(pycnova.Profile._fields, pycnova.profile(want.z.values, want.s.values, want.t.values,
                                                                      skipna=True)):
        assert same_bits(result[name].values, values), name
    for name in ("s", "t"):
        assert given[name].values.tobytes() == data[name].values.tobytes(), name

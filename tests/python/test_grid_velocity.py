"""Geostrophic velocity on a grid from Python: pycnova.grid_velocity against a computation written
out here from the textbook formulas (centred differences, one-sided at edges and beside land, none
near the equator, the seam of a global grid); Dask and xarray lazy, with the same bits whatever the
chunks; a dynamic-height map from casts through pycnova.xarray end to end."""
import dask
import dask.array as da
import numpy as np
import pytest
import xarray as xr

import pycnova
import pycnova.xarray
from conftest import same_bits

R, OMEGA = 6371000.0, 7.292115e-5


def textbook(d, lat, lon, wrap):
    """u and v of one level by the formulas, point by point, in numpy's trigonometry."""
    rows, columns = d.shape
    u, v = np.full(d.shape, np.nan), np.full(d.shape, np.nan)
    closing = lon[0] + 360.0 - lon[-1]
    wraps = wrap and columns >= 3 and abs(closing - (lon[1] - lon[0])) <= 1e-6
    lon_step = min(np.diff(lon).min(), closing if wraps else np.inf)
    for i in range(rows):
        lat_step = max(abs(lat[k] - lat[i]) for k in (i - 1, i + 1) if 0 <= k < rows)
        narrow = np.cos(np.radians(lat[i])) * lon_step < pycnova.grid.MIN_STEP_RATIO * lat_step
        if abs(lat[i]) < pycnova.EQUATOR_BAND or narrow:
            continue
        f = 2 * OMEGA * np.sin(np.radians(lat[i]))
        for j in range(columns):
            if np.isnan(d[i, j]):
                continue
            s = i - 1 if i > 0 and not np.isnan(d[i - 1, j]) else i
            n = i + 1 if i + 1 < rows and not np.isnan(d[i + 1, j]) else i
            if s != n:
                u[i, j] = -(d[n, j] - d[s, j]) / (R * np.radians(lat[n] - lat[s])) / f
            west, east = j - 1, j + 1
            lon_w = lon[west] if west >= 0 else lon[-1] - 360.0
            lon_e = lon[east] if east < columns else lon[0] + 360.0
            if not wraps:
                west, east = (west if west >= 0 else None), (east if east < columns else None)
            else:
                west, east = west % columns, east % columns
            w = west if west is not None and not np.isnan(d[i, west]) else None
            e = east if east is not None and not np.isnan(d[i, east]) else None
            if w is None and e is None:
                continue
            a, lon_a = (w, lon_w) if w is not None else (j, lon[j])
            b, lon_b = (e, lon_e) if e is not None else (j, lon[j])
            v[i, j] = (d[i, b] - d[i, a]) / (R * np.cos(np.radians(lat[i])) * np.radians(lon_b - lon_a)) / f
    return u, v


@pytest.fixture(scope="module")
def grid():
    """Two levels of a 5-degree global grid, offset by half a step, with land and a coast."""
    lat = np.arange(-87.5, 90.0, 5.0)
    lon = np.arange(22.5, 380.0, 5.0)
    y, x = np.radians(np.meshgrid(lat, lon, indexing="ij"))
    d = np.stack([8.0 * np.sin(2 * x) * np.cos(y) + 2.0 * np.sin(y), 3.0 * np.cos(x + y)])
    d[:, 20:24, 10:15] = np.nan                 # a continent
    d[:, 5, 0] = np.nan                         # an island at the seam
    d[1, 30, :] = np.nan                        # a level without a row
    return d, lat, lon


@pytest.mark.parametrize("wrap", [True, False])
def test_the_textbook_values_at_every_point(grid, wrap):
    d, lat, lon = grid
    got = pycnova.grid_velocity(d, lat, lon, wrap=wrap)
    for k in range(2):
        u, v = textbook(d[k], lat, lon, wrap)
        for name, a, b in (("u", got.u[k], u), ("v", got.v[k], v)):
            assert np.array_equal(np.isnan(a), np.isnan(b)), name
            np.testing.assert_allclose(a, b, rtol=1e-12, atol=0, err_msg=name)
    # Latitude and longitude as other axes; a grid that does not close has its seam as two edges.
    moved = pycnova.grid_velocity(np.moveaxis(d, 0, -1), lat, lon, lat_axis=0, lon_axis=1, wrap=wrap)
    assert same_bits(np.moveaxis(moved.v, -1, 0), got.v)
    part = pycnova.grid_velocity(d[0, :, :40], lat, lon[:40], wrap=wrap)
    np.testing.assert_allclose(part.v, textbook(d[0, :, :40], lat, lon[:40], True)[1], rtol=1e-12, atol=0)


@pytest.mark.parametrize("equator", pycnova.grid.EQUATORS)
@pytest.mark.parametrize("chunks", [(1, 36, 72), (2, 7, 72), (1, 1, 10)])
def test_dask_is_lazy_and_gives_the_same_bits_whatever_the_chunks(grid, chunks, equator):
    """Blocks of single rows of latitude too, where the beta-plane's curvature needs the halo."""
    d, lat, lon = grid
    want = pycnova.grid_velocity(d, lat, lon, equator=equator)
    read = []

    def seen(block):
        read.append(block.shape)
        return block

    lazy = da.from_array(d, chunks=chunks).map_blocks(seen, meta=np.empty((0, 0, 0)))
    got = pycnova.grid_velocity(lazy, lat, lon, equator=equator)
    assert isinstance(got.u, da.Array) and read == []
    with dask.config.set(scheduler="threads"):
        u, v = dask.compute(got.u, got.v)
    assert same_bits(u, want.u) and same_bits(v, want.v)


def test_beta_changes_only_u_near_the_equator(grid):
    """u within BETA_BAND, eastward where D is highest on the equator; everything else the f-plane's
    bits, v missing in the equatorial band."""
    d, lat, lon = grid
    f = pycnova.grid_velocity(d, lat, lon)
    b = pycnova.grid_velocity(d, lat, lon, equator="beta")
    near = np.abs(lat) < pycnova.BETA_BAND
    assert same_bits(b.v, f.v) and same_bits(b.u[:, ~near], f.u[:, ~near])
    assert np.isfinite(b.u[0, near]).all() and not (b.u[0, near] == f.u[0, near]).any()
    # A ridge along the equator, D = exp(-(y / 300 km)^2): an eastward jet.
    y = np.radians(lat) * R / 300e3
    ridge = np.broadcast_to(np.exp(-y * y)[:, None], d.shape[1:])
    jet = pycnova.grid_velocity(ridge, lat, lon, equator="beta").u
    assert (jet[near] > 0).all()


def test_dynamic_height_map_from_casts_through_xarray(example):
    """Casts on a small grid, a column shallower than the reference and land as fill values, from
    profile(reference_depth=) to grid_velocity, lazily on Dask: the numpy path's bits."""
    lat, lon = np.array([20.0, 21.0, 22.0, 23.0]), np.array([140.0, 141.0, 142.0])
    shape = (lat.size, lon.size, example.depth.size)
    bump = np.add.outer(np.linspace(0, 1.5, lat.size), np.linspace(0, 0.8, lon.size))[..., None]
    t = np.broadcast_to(example.temperature, shape) + bump * np.exp(-example.depth / 500.0)
    s = np.broadcast_to(example.salinity, shape).copy()
    t[0, 0] = np.nan             # land
    s[3, 2, 50:] = np.nan        # shallower than the reference
    reference = float(example.depth[60])
    ds = xr.Dataset({"salinity": (("lat", "lon", "z"), s, {"standard_name": "sea_water_practical_salinity"}),
                     "temperature": (("lat", "lon", "z"), t, {"standard_name": "sea_water_temperature"}),
                     "depth": ("z", example.depth, {"standard_name": "depth"})},
                    coords={"lat": ("lat", lat, {"units": "degrees_north"}),
                            "lon": ("lon", lon, {"units": "degrees_east"})})
    result = pycnova.xarray.profile(ds.chunk({"lat": 2}), level_dim="z", reference_depth=reference)
    currents = pycnova.xarray.grid_velocity(result)
    assert isinstance(currents.u.data, da.Array)
    assert currents.u.dims == ("lat", "lon", "z") and currents.u.attrs["reference_depth"] == reference

    anomaly = pycnova.profile(example.depth, s, t, skipna=True, reference_depth=reference).geopotential_anomaly
    want = pycnova.grid_velocity(anomaly, lat, lon, lat_axis=0, lon_axis=1)
    assert same_bits(currents.u.values, want.u) and same_bits(currents.v.values, want.v)
    assert np.isnan(currents.v.values[3, 2]).all() and np.isnan(currents.u.values[0, 0]).all()
    assert np.isfinite(currents.v.values[1, 1, :61]).all() and np.isnan(currents.v.values[1, 1, 61:]).all()
    assert (currents.v.values[1, 1, :60] > 0).all()  # higher to the east: northward in the north


@pytest.mark.parametrize("call, exception, words", [
    (lambda d, lat, lon: pycnova.grid_velocity(d[0, 0], lat, lon), ValueError, "2 dimensions at least"),
    (lambda d, lat, lon: pycnova.grid_velocity(d, lon, lat), ValueError, "must have the lengths"),
    (lambda d, lat, lon: pycnova.grid_velocity(d, lat[::-1] * 0, lon), ValueError, "latitudes"),
    (lambda d, lat, lon: pycnova.grid_velocity(d, lat, lon[::-1]), ValueError, "longitudes"),
    (lambda d, lat, lon: pycnova.grid_velocity(d, lat, lon, lat_axis=2), ValueError, "two different axes"),
    (lambda d, lat, lon: pycnova.grid_velocity(d.astype(str), lat, lon), TypeError, "real numbers"),
    (lambda d, lat, lon: pycnova.grid_velocity(d, lat, lon, wrap=1), TypeError, "wrap must be True or False"),
    (lambda d, lat, lon: pycnova.grid_velocity(d, lat, lon, equator="Beta"), ValueError,
     "equator must be one of 'f-plane', 'beta'"),
    (lambda d, lat, lon: pycnova.xarray.grid_velocity(xr.DataArray(d, dims=("a", "b", "c"))), ValueError,
     "no latitude dimension"),
])
def test_what_is_no_grid_is_a_clear_error(grid, call, exception, words):
    with pytest.raises(exception, match=words):
        call(*grid)


def test_a_masked_value_is_missing_and_the_result_masked(grid):
    """A masked point is missing as NaN is: the velocities beside it are those of the field with NaN
    there, bit for bit, and come back masked where there is none."""
    d, lat, lon = grid
    spiked = np.ma.masked_array(d[0].copy(), mask=np.zeros(d[0].shape, bool))
    spiked[10, 30] = 100.0
    spiked[10, 30] = np.ma.masked
    holed = d[0].copy()
    holed[10, 30] = np.nan
    got, want = pycnova.grid_velocity(spiked, lat, lon), pycnova.grid_velocity(holed, lat, lon)
    for a, b in ((got.u, want.u), (got.v, want.v)):
        assert isinstance(a, np.ma.MaskedArray)
        assert np.array_equal(np.ma.getmaskarray(a), np.isnan(b))
        assert same_bits(a.filled(np.nan), b)
    assert not isinstance(pycnova.grid_velocity(holed, lat, lon).u, np.ma.MaskedArray)


@pytest.mark.parametrize("chunks", [(1, 36, 72), (2, 7, 72), (1, 1, 10)])
def test_a_masked_value_in_dask_blocks_is_missing_as_in_memory(grid, chunks):
    """Masked points inside Dask blocks (and at a block's edge, in the halo of its neighbour) are
    missing as in the eager call: the same bits and the same mask, directly and through xarray."""
    d, lat, lon = grid
    mask = np.zeros(d.shape, bool)
    mask[0, 10, 30] = mask[1, 6, 0] = mask[0, 7, 5] = True   # inside a block, at the seam, at an edge
    spiked = np.ma.masked_array(np.where(mask, 1e6, d), mask=mask)
    want = pycnova.grid_velocity(spiked, lat, lon)
    lazy = da.from_array(spiked, chunks=chunks)
    got = pycnova.grid_velocity(lazy, lat, lon)
    anomaly = xr.DataArray(lazy, dims=("level", "lat", "lon"),
                           coords={"lat": ("lat", lat, {"units": "degrees_north"}),
                                   "lon": ("lon", lon, {"units": "degrees_east"})})
    through = pycnova.xarray.grid_velocity(anomaly)
    with dask.config.set(scheduler="threads"):
        u, v, xu, xv = dask.compute(got.u, got.v, through.u.data, through.v.data)
    for a, b in ((u, want.u), (v, want.v)):
        assert isinstance(a, np.ma.MaskedArray)
        assert np.array_equal(np.ma.getmaskarray(a), np.ma.getmaskarray(b))
        assert same_bits(a.filled(np.nan), b.filled(np.nan))
    assert same_bits(xu.filled(np.nan), want.u.filled(np.nan))
    assert same_bits(xv.filled(np.nan), want.v.filled(np.nan))

"""Dask arrays handed to pycnova.density and pycnova.profile: the same computation block by block,
lazily, without importing Dask unless the caller already has. A profile's levels are computed
together, so its blocks span the whole level axis; the other axes keep their chunks."""
from __future__ import annotations

import sys
from collections.abc import Callable, Sequence

import numpy as np

from . import _locks, _utilities


def is_dask(value: object) -> bool:
    """Whether `value` is a Dask array (Dask is only looked at when it has been imported)."""
    array_module = sys.modules.get("dask.array")
    return array_module is not None and isinstance(value, array_module.Array)


def _dask():
    """dask.array, with xarray's file locks kept in one order where xarray is in use: a Dask array
    that xarray reads from NetCDF, computed here and written back by xarray on Dask's threads, could
    otherwise hang (_locks.py says why)."""
    import dask.array as da
    if "xarray" in sys.modules:
        _locks.keep_xarray_lock_order()
    return da


def wanted(values: Sequence[object]) -> bool:
    """Whether a computation over `values` runs lazily: when any of them is a Dask array."""
    return any(is_dask(value) for value in values)


def _float64(da, names: Sequence[str], values: Sequence[object]) -> list:
    arrays = []
    for name, value in zip(names, values):
        array = value if is_dask(value) else np.asarray(value)
        _utilities.require_real(name, array, value)
        arrays.append(da.asarray(array).astype(np.float64))
    return arrays


def _meta(arrays: Sequence[object], ndim: int) -> np.ndarray:
    """An empty block of `ndim` dimensions, masked when any of the Dask `arrays` has masked blocks."""
    empty = np.empty((0,) * ndim)
    return np.ma.masked_array(empty) if any(np.ma.isMaskedArray(a._meta) for a in arrays) else empty


def _masked_kernel(kernel: Callable) -> Callable:
    """`kernel` over numpy blocks, taking a masked block's masked values as NaN and masking the
    results where NaN, as the eager functions do (_utilities.arguments and result)."""
    def block(*blocks):
        arrays, masked = _utilities.arguments([""] * len(blocks), blocks)
        out = kernel(*arrays)
        if not masked:
            return out
        if isinstance(out, np.ndarray):
            return _utilities.remasked(out, masked)
        return type(out)(_utilities.remasked(r, masked) for r in out)
    return block


def elementwise(names: Sequence[str], values: Sequence[object], kernel: Callable) -> object:
    """kernel(a, b, c) of the three samples `names` over numpy blocks of the broadcast Dask arrays."""
    da = _dask()
    arrays = _float64(da, names, values)
    arrays = _unified(da, _utilities.broadcast(names, arrays, broadcast_arrays=_aligned))
    return da.map_blocks(_masked_kernel(_broadcasting(kernel)), *arrays, dtype=np.float64,
                         meta=_meta(arrays, arrays[0].ndim))


def _aligned(*arrays) -> list:
    """The Dask `arrays` with as many dimensions each, their sizes unchanged: ValueError when they do
    not broadcast. A block broadcasts its inputs itself (_broadcasting), so that an input of one value
    along an axis (one depth grid for every cast) stays one task, not one broadcast task per block,
    which would make the scheduler start the blocks' reads all at once rather than as workers free up."""
    shape = np.broadcast_shapes(*(a.shape for a in arrays))
    return [a.reshape((1,) * (len(shape) - a.ndim) + a.shape) for a in arrays]


def _unified(da, arrays: Sequence[object]) -> list:
    """The _aligned Dask `arrays` chunked alike along each axis they share, as map_blocks needs (an
    axis of size one keeps its one chunk)."""
    return list(da.unify_chunks(*(x for a in arrays for x in (a, tuple(range(a.ndim)))))[1])


def _broadcasting(kernel: Callable) -> Callable:
    """`kernel` over blocks of _aligned arrays, each block broadcast to their shape as a view: the
    same views a broadcast task for each block would have given the kernel, so the same bits."""
    def block(*blocks):
        shape = np.broadcast_shapes(*(b.shape for b in blocks))
        return kernel(*(b if b.shape == shape else np.broadcast_to(b, shape) for b in blocks))
    return block


def profile(names: Sequence[str], values: Sequence[object], axis: int, kernel: Callable) -> list:
    """The five results of kernel(depth, salinity, temperature) (levels last, numpy blocks; five
    arrays of the block's shape) as Dask arrays of the broadcast shape, the levels along `axis`."""
    da = _dask()
    arrays = _float64(da, names, values)
    arrays, axis = _utilities.levels_along(names, arrays, axis, _aligned)
    ndim = arrays[0].ndim
    arrays = [da.moveaxis(a, axis, -1).rechunk({ndim - 1: -1}) for a in arrays]
    arrays = _unified(da, arrays)

    # The kernel fills the five results of a block, each its own array, taken from a tuple: Dask
    # copies a slice it takes of a larger array (so that the rest can be freed), never an item of
    # a tuple, and each result is freed once it is stored, whatever the others. Every block
    # already spans the levels, so they are a loop dimension here, not a core one: Dask would copy
    # each input block of a core dimension into a new array before the kernel saw it.
    def block(z, s, t):
        return tuple(kernel(z, s, t))

    results = da.apply_gufunc(_masked_kernel(_broadcasting(block)), "(),(),()->(),(),(),(),()", *arrays,
                              meta=tuple(_meta(arrays, ndim) for _ in range(5)))
    return [da.moveaxis(r, -1, axis) for r in results]


def moveaxes(array, axes):
    """`array` with its axes `axes` (latitude, longitude) moved last."""
    da = _dask()
    return da.moveaxis(array, axes, [-2, -1])


def moveaxes_back(array, axes):
    da = _dask()
    return da.moveaxis(array, [-2, -1], axes)


def grid_velocity(d, lat: np.ndarray, lon: np.ndarray, wrap: bool, kernel: Callable) -> tuple:
    """kernel(d, lat, lon, wrap) over the blocks of `d` (latitude and longitude last): each block
    spans the longitudes, so that the kernel wraps a global grid itself, and is given one row of
    latitude more on each side where it has a neighbour (the halo the centred differences need),
    trimmed from what it returns. The same bits as one call over the whole grid."""
    da = _dask()
    d = da.asarray(d).astype(np.float64).rechunk({d.ndim - 1: -1})
    lat_axis = d.ndim - 2
    row_starts = np.cumsum((0,) + d.chunks[lat_axis])
    ghosted = da.overlap.overlap(d, depth={lat_axis: 1}, boundary={lat_axis: "none"})

    def block(g, block_info=None):
        location = block_info[0]["chunk-location"][lat_axis]
        count = block_info[0]["num-chunks"][lat_axis]
        first, last = row_starts[location], row_starts[location + 1]
        before = 1 if location > 0 else 0
        after = 1 if location + 1 < count else 0
        rows = lat[first - before:last + after]
        u, v = _masked_kernel(lambda grid: kernel(grid, rows, lon, wrap))(g)
        keep = slice(before, g.shape[-2] - after)
        stack = np.ma.stack if np.ma.isMaskedArray(u) else np.stack
        return stack([u[..., keep, :], v[..., keep, :]])

    stacked = da.map_blocks(block, ghosted, dtype=np.float64, new_axis=0, chunks=((2,), *d.chunks),
                            meta=_meta([d], d.ndim + 1))
    return stacked[0], stacked[1]

"""Dask arrays handed to pycnova.density and pycnova.profile: the same computation block by block,
lazily, without importing Dask unless the caller already has. A profile's levels are computed
together, so its blocks span the whole level axis; the other axes keep their chunks."""
from __future__ import annotations

import sys
from collections.abc import Callable, Sequence

import numpy as np


def is_dask(value: object) -> bool:
    """Whether `value` is a Dask array (Dask is only looked at when it has been imported)."""
    array_module = sys.modules.get("dask.array")
    return array_module is not None and isinstance(value, array_module.Array)


def _float64(da, names: Sequence[str], values: Sequence[object]) -> list:
    arrays = []
    for name, value in zip(names, values):
        array = value if is_dask(value) else np.asarray(value)
        if array.dtype.kind not in "iuf":
            raise TypeError(f"{name} must be real numbers (integer or floating point), not an array of {array.dtype}")
        arrays.append(da.asarray(array).astype(np.float64))
    return arrays


def _broadcast(da, names, arrays, shapes):
    try:
        return da.broadcast_arrays(*arrays)
    except ValueError:
        given = ", ".join(f"{name} {shape}" for name, shape in zip(names, shapes))
        raise ValueError(f"shapes do not match: {given}") from None


def density(names: Sequence[str], values: Sequence[object], kernel: Callable) -> object:
    """kernel(depth, salinity, temperature) over numpy blocks of the broadcast Dask arrays."""
    import dask.array as da
    arrays = _float64(da, names, values)
    arrays = _broadcast(da, names, arrays, [a.shape for a in arrays])
    return da.map_blocks(kernel, *arrays, dtype=np.float64, meta=np.empty((0,) * arrays[0].ndim))


def profile(names: Sequence[str], values: Sequence[object], axis: int, kernel: Callable) -> list:
    """The five results of kernel(depth, salinity, temperature) (levels last, numpy blocks) as Dask
    arrays of the broadcast shape, the levels along `axis`."""
    import dask.array as da
    arrays = _float64(da, names, values)
    shapes = [a.shape for a in arrays]
    ndim = max(a.ndim for a in arrays)
    if ndim == 0:
        raise ValueError("profile needs arrays of levels, not scalars")
    if not -ndim <= axis < ndim:
        raise ValueError(f"axis {axis} is out of range for {ndim}-dimensional input")
    axis = int(axis) % ndim
    if ndim > 1:  # a 1-d input is the levels of every cast
        arrays = [a.reshape([a.size if d == axis else 1 for d in range(ndim)]) if a.ndim == 1 else a
                  for a in arrays]
    arrays = _broadcast(da, names, arrays, shapes)
    if arrays[0].shape[axis] == 0:
        raise ValueError("a profile needs at least one level")
    arrays = [da.moveaxis(a, axis, -1).rechunk({ndim - 1: -1}) for a in arrays]
    arrays = da.unify_chunks(*(x for a in arrays for x in (a, tuple(range(ndim)))))[1]

    def block(z, s, t):
        return np.stack(kernel(z, s, t))

    stacked = da.map_blocks(block, *arrays, dtype=np.float64, new_axis=0,
                            chunks=((5,), *arrays[0].chunks), meta=np.empty((0,) * (ndim + 1)))
    return [da.moveaxis(stacked[k], -1, axis) for k in range(5)]

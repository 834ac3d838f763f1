"""A lazy profile written to a Zarr store one task a chunk: each task computes a chunk's five results
and writes them to their regions of the store itself, so that no result waits for another's write
and none leaves the worker that computed it."""
from __future__ import annotations

import os
from collections.abc import Callable, Sequence

import numpy as np


def _aligned(da, value, dims: Sequence[str], shape: Sequence[int], chunks: tuple):
    """The data of DataArray `value` over `dims` (transposed, broadcast without a copy) in `chunks`."""
    value = value.transpose(*[d for d in dims if d in value.dims])
    x = da.asarray(value.data)
    x = x.rechunk({k: chunks[dims.index(d)] for k, d in enumerate(value.dims)})
    x = x[tuple(slice(None) if d in value.dims else None for d in dims)]
    return da.broadcast_to(x, tuple(shape), chunks=chunks)


def _store_block(z, s, t, block_info=None, *, targets, axis: int, kernel: Callable, options: dict):
    """The five results of one block computed and written to their region of each target."""
    results = kernel(*(np.moveaxis(a, axis, -1) for a in (z, s, t)), **options)
    region = tuple(slice(first, last) for first, last in block_info[0]["array-location"])
    for target, result in zip(targets, results):
        target[region] = np.moveaxis(result, -1, axis)
    return np.zeros((1,) * z.ndim, dtype=np.int8)


def _finish(written, store, consolidated):
    import zarr
    if consolidated is not False:
        zarr.consolidate_metadata(store)


def to_zarr(result, inputs, level_dim: str, kernel: Callable, options: dict, store, mode: str,
            consolidated, compute: bool):
    """Writes the Dataset `result`, computed by kernel(z, s, t, **options) from `inputs`, to `store`;
    a Delayed that writes it, without `compute`."""
    import dask
    import dask.array as da
    import zarr

    first = next(iter(result.data_vars.values()))
    if first.chunks is None:  # in memory: xarray writes it as it is
        result.to_zarr(store, mode=mode, consolidated=consolidated)
        return None
    # The metadata, the coordinates and the five arrays, empty; then their chunks, one task each.
    result.to_zarr(store, mode=mode, consolidated=False, compute=False)
    path = os.fspath(store) if isinstance(store, os.PathLike) else store
    group = zarr.open_group(path, mode="r+")
    targets = [group[name] for name in result.data_vars]
    dims, chunks = first.dims, first.data.chunks
    arrays = [_aligned(da, v, dims, first.shape, chunks) for v in inputs]
    written = da.map_blocks(_store_block, *arrays, targets=targets, axis=dims.index(level_dim), kernel=kernel,
                            options=options, dtype=np.int8, chunks=tuple((1,) * len(c) for c in chunks),
                            meta=np.empty((0,) * len(dims), dtype=np.int8))
    finished = dask.delayed(_finish)(written, path, consolidated)
    return finished.compute() if compute else finished

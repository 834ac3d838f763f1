"""A lazy profile written to a Zarr store one task a chunk: each task computes a chunk's five results
and writes them to their regions of the store itself, so that no result waits for another's write
and none leaves the worker that computed it."""
from __future__ import annotations

import os
from collections.abc import Callable, Sequence

import numpy as np


SMALL = 1 << 20  # bytes of an input given whole to every task: a depth grid, say


def _aligned(da, value, dims: Sequence[str], chunks: tuple):
    """The data of DataArray `value` over `dims` (transposed, a dimension it lacks of size 1) in
    `chunks` along its own dimensions; a small input along dimensions of one chunk alone (a depth
    grid over the levels) as its values, which each task is given whole."""
    value = value.transpose(*[d for d in dims if d in value.dims])
    expand = tuple(slice(None) if d in value.dims else None for d in dims)
    if value.nbytes <= SMALL and all(len(chunks[dims.index(d)]) == 1 for d in value.dims):
        return np.asarray(value.values)[expand]
    x = da.asarray(value.data)
    x = x.rechunk({k: chunks[dims.index(d)] for k, d in enumerate(value.dims)})
    if len(value.dims) == len(dims):
        return x
    return x[expand]


def _store_block(z, s, t, regions, *, targets, order, axis: int, kernel: Callable, options: dict):
    """The five results of one block computed and written to their region of each target (the one
    item of `regions`, a tuple of slices) in `order`; z, s and t are broadcast against each other."""
    results = list(kernel(*(np.moveaxis(a, axis, -1) for a in (z, s, t)), **options))
    region = regions.item()
    # Each result freed once written, so that the compressed copy of each but the first takes the
    # place of one written before it.
    for k in order:
        targets[k][region] = np.moveaxis(results[k], -1, axis)
        results[k] = None
    return np.zeros((1,) * z.ndim, dtype=np.int8)


class _Regions:
    """The region of each block of `chunks` (a tuple of slices), an item a block, indexed as an array
    is: Dask reads an array of its own block by block, a step it fuses with the steps that take each
    block (a numpy array it would cut into a literal of its own a block, a task each). Zarr's chunks
    are one size but the last, so each dimension is its chunk size and length, and each task that
    is given the object whole is given a few numbers."""

    def __init__(self, chunks: tuple):
        self.sizes = [c[0] for c in chunks]
        self.lengths = [sum(c) for c in chunks]
        self.shape = tuple(len(c) for c in chunks)
        self.dtype, self.ndim = np.dtype(object), len(chunks)

    def __getitem__(self, key):
        blocks = [range(n)[k] for n, k in zip(self.shape, key)]
        out = np.empty(tuple(len(b) for b in blocks), dtype=object)
        for index in np.ndindex(out.shape):
            out[index] = tuple(slice(b[i] * size, min((b[i] + 1) * size, length))
                               for b, i, size, length in zip(blocks, index, self.sizes, self.lengths))
        return out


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
    import dask.optimization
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
    # The reference density first: where the casts share their depths it compresses to almost
    # nothing, so that the first compressed copy, made beside all five results, is small.
    order = sorted(range(len(targets)), key=lambda k: list(result.data_vars)[k] != "reference_density")
    dims, chunks = first.dims, first.data.chunks
    arrays = [_aligned(da, v, dims, chunks) for v in inputs]
    regions = da.from_array(_Regions(chunks), chunks=1, meta=np.empty((0,) * len(dims), dtype=object))
    written = da.map_blocks(_store_block, *arrays, regions, targets=targets, order=order, axis=dims.index(level_dim),
                            kernel=kernel, options=options, dtype=np.int8,
                            chunks=tuple((1,) * len(c) for c in chunks), meta=np.empty((0,) * len(dims), np.int8))
    # Optimized as an array, so that each chunk's read, decoding and computation are fused into its
    # writing task (a Delayed over the array would take its graph as it is, a task a step); the
    # objects the tasks read from (the input's arrays, the regions) given to each task, so that no
    # task waits for them on another worker and the scheduler spreads the tasks as it does tasks
    # that depend on nothing.
    (written,) = dask.optimize(written)
    graph = dask.optimization.inline(dict(written.__dask_graph__()), inline_constants=True)
    written = da.Array(graph, written.name, written.chunks, meta=written._meta)
    finished = dask.delayed(_finish)(written, path, consolidated)
    return finished.compute() if compute else finished

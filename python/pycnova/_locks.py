"""One order for xarray's file locks, so that reading a NetCDF file and writing another in one process
on Dask's threads cannot deadlock.

xarray guards the NetCDF and HDF5 libraries with two process-wide locks, which a read takes together,
and a write takes together with a lock of the file written. Where a combination of locks keeps them
as a set, their order is that of the locks' addresses in a hash table: in about one process of eight
(when the two libraries' locks fall into one slot) the write takes them in the opposite order from
the read. A task reading a chunk of the input then holds one while a task writing a chunk of the
result holds the other, each waiting for the other's, and every other thread queues behind them:
`pycnova.xarray.profile(xarray.open_dataset(path, chunks=...)).to_netcdf(out)` hangs. Keeping each
combination in the order it is made in (the libraries' locks first, as xarray lists them, then the
file's) gives every read and write one order, which is all that rules a deadlock out.

The correction is made when pycnova.xarray is imported, or when pycnova first computes a Dask
array lazily while xarray is in use, and only where xarray's combination does not keep the order
given; an xarray that does, or has no such combination, is left as it is.
"""
from __future__ import annotations

import threading


def _in_given_order(self, locks) -> None:
    self.locks = tuple(dict.fromkeys(locks))  # duplicates removed, the first place of each kept


def keeps_order(combined_lock) -> bool:
    """Whether `combined_lock(locks)` holds its locks in the order given: tried on eight locks, whose
    order in a set of them hardly ever matches the order they were given in."""
    given = [threading.Lock() for _ in range(8)]
    try:
        return list(combined_lock(given).locks) == given
    except (AttributeError, TypeError):  # a combination of another make: nothing here to correct
        return True


def keep_xarray_lock_order() -> None:
    """Makes xarray's combined locks keep the order they are made in, where they do not already."""
    try:
        from xarray.backends import locks
    except ImportError:
        return
    combined_lock = getattr(locks, "CombinedLock", None)
    if combined_lock is None or keeps_order(combined_lock):
        return
    combined_lock.__init__ = _in_given_order

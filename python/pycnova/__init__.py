"""pycnova from Python: the density of seawater, the profile computation, the input reader and the
result table of pycnova's library, over numpy arrays of any shape, bit for bit the program's values.

    import pycnova
    cast = pycnova.read("input_example_pycnova.dat")
    result = pycnova.profile(cast.z, cast.s, cast.t)
    pycnova.write_table("output_pycnova.dat", cast.z, cast.s, cast.t, result)

Depth z [m, positive downward], practical salinity s, in-situ temperature t [deg C]. Inputs are
converted to float64 (integers and floats of any width; anything else is a TypeError), broadcast
against each other, and masked arrays are computed with their masked elements as NaN and come back
masked where the result is NaN. `pycnova.xarray` does the same for xarray Datasets and DataArrays,
lazily on Dask.

    sec = pycnova.geostrophic_velocity(z, s, t, lat, lon)   # stations along axis 0, levels last
    fig = pycnova.plot.section(z, s, t, lat, lon)           # matplotlib, no display needed

The geostrophic velocity between adjacent stations of a section, and its picture (pycnova.plot,
matplotlib's Agg canvas); pycnova.xarray.geostrophic_velocity along a station dimension.
"""
import os
import re
import secrets
from typing import NamedTuple

import numpy as np

from . import _pycnova

__all__ = ["GRAVITY", "LEVEL_COUNT", "Cast", "GeostrophyError", "InputError", "Profile", "Section", "density",
           "geostrophic_velocity", "profile", "read", "table",
           "write_table"]

GRAVITY = _pycnova.GRAVITY  # [m/s2], the single-precision value of 9.806
LEVEL_COUNT = 98  # the program's number of levels: read() reads this many unless told otherwise


class Cast(NamedTuple):
    """The levels of one cast as read: depth [m], practical salinity, temperature [deg C]."""
    z: np.ndarray
    s: np.ndarray
    t: np.ndarray


class Profile(NamedTuple):
    """Every computed quantity of each level, as arrays of the inputs' broadcast shape."""
    density: np.ndarray                  # in-situ density [kg/m3]
    pressure: np.ndarray                 # the level's own density times gravity times depth [Pa]
    reference_density: np.ndarray        # the reference ocean (35, 0 deg C) at the level's depth [kg/m3]
    specific_volume_anomaly: np.ndarray  # [m3/kg]
    geopotential_anomaly: np.ndarray     # relative to the last level [m2/s2]


class InputError(ValueError):
    """An input the program would stop at: the catalogue's error number and text, the line and the
    column (byte) of the input from 1, the level being read (0 for the header line), the token at
    fault (empty when there is none) and the file's path (None when read from bytes)."""

    def __init__(self, number, text, line=0, column=0, level=0, token="", path=None):
        self.number, self.text, self.line, self.column = number, text, line, column
        self.level, self.token, self.path = level, token, path
        where = [f"line {line}"] if line else []
        if column:
            where.append(f"column {column}")
        if level:
            where.append(f"level {level}")
        message = f"{_plain(text)} (error {number})"
        if where:
            message += " at " + ", ".join(where)
        if token:
            message += f": {token!r}"
        super().__init__(f"{path}: {message}" if path is not None else message)

    def __reduce__(self):  # for pickling, as Dask does with a worker's exceptions
        return type(self), (self.number, self.text, self.line, self.column, self.level, self.token, self.path)


def _plain(text):
    """A catalogue text without its unit and file placeholders, which belong to the program's reports."""
    return re.sub(r", (unit %d|file %s)", "", text)


def __getattr__(name):
    # pycnova.xarray and pycnova.plot on first use, so that importing pycnova needs numpy alone.
    if name in ("xarray", "plot"):
        import importlib
        return importlib.import_module("." + name, __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


# ---- arguments: converted, masked values made NaN, shapes matched, in one place --------------------

def _as_float64(name, value):
    """`value` as a float64 array and whether it was masked; TypeError for anything but numbers."""
    masked = np.ma.isMaskedArray(value)
    if masked:
        value = value.astype(np.float64).filled(np.nan)
    try:
        array = np.asarray(value)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name}: {error}") from None
    if array.dtype.kind not in "iuf":
        what = type(value).__name__ if array.ndim == 0 else f"an array of {array.dtype}"
        raise TypeError(f"{name} must be real numbers (integer or floating point), not {what}")
    return array.astype(np.float64, copy=False), masked


def _arguments(names, values):
    """The float64 arrays of `values` and whether any was masked."""
    arrays, masks = zip(*(_as_float64(name, value) for name, value in zip(names, values)))
    return list(arrays), any(masks)


def _broadcast(names, arrays, shapes=None):
    """The arrays broadcast against each other; ValueError naming every shape (`shapes`, the shapes
    as given) when they do not fit."""
    try:
        return np.broadcast_arrays(*arrays)
    except ValueError:
        given = ", ".join(f"{name} {shape}" for name, shape in zip(names, shapes or [a.shape for a in arrays]))
        raise ValueError(f"shapes do not match: {given}") from None


def _result(array, masked):
    """`array` as returned: masked where NaN when an input was masked, a scalar for 0-d."""
    if masked:
        return np.ma.masked_where(np.isnan(array), array)
    return array[()] if array.ndim == 0 else array


# ---- the computation ---------------------------------------------------------------------------------

def density(t, s, z):
    """In-situ density [kg/m3] from temperature t [deg C], practical salinity s and depth z [m], with
    numpy broadcasting: the program's DENSITY plus 1000, bit for bit."""
    names = ("t", "s", "z")
    arrays, masked = _arguments(names, (t, s, z))
    arrays = _broadcast(names, arrays)
    shape = arrays[0].shape
    flat = [np.ascontiguousarray(a).reshape(-1) for a in arrays]
    return _result(_pycnova.density(*flat).reshape(shape), masked)


def profile(z, s, t, axis=-1):
    """The profile computation of every cast: levels along `axis`, any other dimensions for casts,
    stations or times. z, s and t broadcast against each other, and a 1-d input among arrays of more
    dimensions lies along `axis` (one depth grid for every cast). Returns a Profile of arrays of the
    broadcast shape. The geopotential anomaly is relative to the last level along `axis`, integrated
    in index order whatever the depths; NaN and infinities go through as in the program."""
    names = ("z", "s", "t")
    arrays, masked = _arguments(names, (z, s, t))
    ndim = max(a.ndim for a in arrays)
    if ndim == 0:
        raise ValueError("profile needs arrays of levels, not scalars")
    if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)):
        raise TypeError(f"axis must be an integer, not {type(axis).__name__}")
    if not -ndim <= axis < ndim:
        raise ValueError(f"axis {axis} is out of range for {ndim}-dimensional input")
    axis = int(axis) % ndim
    shapes = [a.shape for a in arrays]
    if ndim > 1:  # a 1-d input is the levels of every cast
        arrays = [a.reshape([a.size if d == axis else 1 for d in range(ndim)]) if a.ndim == 1 else a
                  for a in arrays]
    arrays = _broadcast(names, arrays, shapes)
    levels = arrays[0].shape[axis]
    if levels == 0:
        raise ValueError("a profile needs at least one level")
    moved = [np.moveaxis(a, axis, -1) for a in arrays]
    shape = moved[0].shape
    blocks = [np.ascontiguousarray(a).reshape(-1, levels) for a in moved]
    results = _pycnova.profile(*blocks)
    return Profile(*(_result(np.moveaxis(r.reshape(shape), -1, axis), masked) for r in results))


# ---- the program's files -------------------------------------------------------------------------------

def read(source, levels=LEVEL_COUNT):
    """Reads the program's input format: a path (str or os.PathLike), bytes, or a binary file. Reads
    `levels` levels, what follows them ignored as the program ignores it, or with levels=None every
    level to the end of the data. Returns a Cast; raises InputError where the program would stop
    with an error."""
    path = None
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
    elif isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        with open(path, "rb") as f:
            data = f.read()
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, bytes):
            raise TypeError("read() needs a file opened in binary mode")
    else:
        raise TypeError(f"read() takes a path, bytes or a binary file, not {type(source).__name__}")
    if levels is None:
        count = _pycnova.ALL_LEVELS
    elif isinstance(levels, bool) or not isinstance(levels, (int, np.integer)):
        raise TypeError(f"levels must be an integer or None, not {type(levels).__name__}")
    elif not 1 <= levels <= 2**31 - 1:
        raise ValueError(f"levels must be at least 1, not {levels}")
    else:
        count = int(levels)
    z, s, t, error = _pycnova.read(data, count)
    if error is not None:
        error["token"] = error["token"].decode("latin-1")
        raise InputError(**error, path=path)
    return Cast(z, s, t)


def table(z, s, t, result=None):
    """The result table of one cast as bytes, exactly as the program writes its result file: z, s
    and t 1-d of one length, `result` their Profile (computed when not given)."""
    names = ("z", "s", "t")
    arrays, _ = _arguments(names, (z, s, t))
    if any(a.ndim != 1 for a in arrays) or len({a.size for a in arrays}) != 1:
        shapes = ", ".join(f"{name} {a.shape}" for name, a in zip(names, arrays))
        raise ValueError(f"a table is one cast: z, s and t must be 1-d of one length, not {shapes}")
    if arrays[0].size == 0:
        raise ValueError("a table needs at least one level")
    if result is None:
        result = profile(*arrays)
    columns = [result.density, result.pressure, result.geopotential_anomaly]
    columns, _ = _arguments(("density", "pressure", "geopotential_anomaly"), columns)
    if any(c.shape != arrays[0].shape for c in columns):
        raise ValueError(f"the result's arrays must have the shape of z, {arrays[0].shape}")
    return _pycnova.render_table(*arrays, *columns)


def write_table(path, z, s, t, result=None):
    """Writes table(z, s, t, result) to `path`, the program's exact result-file bytes: written to a
    temporary file beside it and renamed into place, so the file is never seen half-written. `path`
    may also be a binary file, which is written at its position."""
    data = table(z, s, t, result)
    if hasattr(path, "write"):
        path.write(data)
        return
    path = os.fspath(path)
    # A name of its own beside the target, created with the mode a new file gets (umask applied).
    temporary = os.path.join(os.path.dirname(os.path.abspath(path)),
                             f".{os.path.basename(path)}.{secrets.token_hex(8)}.tmp")
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


# The velocities of a section, over the helpers above.
from .geostrophic import GeostrophyError, Section, geostrophic_velocity  # noqa: E402

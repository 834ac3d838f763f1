"""The arguments of every public function, in one place: numbers converted to float64, masked values
made NaN, shapes matched and the levels found, results returned as given, and outside values shown in
bounded length. The rules hold for numpy and Dask arrays alike: the lazy path (_lazy.py) takes them
from here."""
from __future__ import annotations

from collections.abc import Callable, Sequence

import numpy as np

from . import _pycnova

# The longest text of a user's value, and of a path, that a message repeats: the library's bound on
# an input's echoed text, and a bound of the package's own on a path in a message. The path's bound
# is not the console program's PATH_LIMIT, though both are 256: that one refuses to open a longer
# full path (error 43), counted in the system's characters, where this one only cuts a message and
# counts str characters; the package opens every path the system does. Neither follows the other.
SHOWN_CHARACTERS = _pycnova.ECHO_LIMIT
SHOWN_PATH_CHARACTERS = 256


def cut(text: str, limit: int = SHOWN_CHARACTERS) -> str:
    """`text`, cut to `limit` characters with its length said when it is longer."""
    if len(text) <= limit:
        return text
    return f"{text[:limit]}... ({len(text)} characters)"


def shown(value: object) -> str:
    """repr(value) as a message repeats it: cut to SHOWN_CHARACTERS."""
    return cut(repr(value))


def shown_path(path: str | bytes) -> str:
    """A path as a message repeats it: cut to SHOWN_PATH_CHARACTERS."""
    import os
    return cut(os.fsdecode(path), SHOWN_PATH_CHARACTERS)


def flag(name: str, value: object) -> bool:
    """`value` as a bool: True or False (numpy's too), else TypeError."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


def kind_of(value: object) -> str:
    """The name of a value's type, as a message says what was given."""
    return type(value).__name__


def text(name: str, value: object, what: str = "a str") -> str:
    """`value` as a str argument, else a TypeError that names the argument and what it must be."""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be {what}, not {kind_of(value)}")
    return value


def path(name: str, value: object) -> str:
    """`value` as a path argument (str or os.PathLike, os.fspath of it), else the TypeError."""
    import os
    if not isinstance(value, (str, os.PathLike)):
        raise TypeError(f"{name} must be a path (str or os.PathLike), not {kind_of(value)}")
    return os.fspath(value)


def require_real(name: str, array, value: object) -> None:
    """TypeError unless `array` (the caller's `value` as an array) holds real numbers."""
    if array.dtype.kind not in "iuf":
        what = type(value).__name__ if array.ndim == 0 else f"an array of {array.dtype}"
        raise TypeError(f"{name} must be real numbers (integer or floating point), not {what}")


def as_float64(name: str, value: object) -> tuple[np.ndarray, bool]:
    """`value` as a float64 array and whether it was masked; TypeError for anything but numbers.
    An array already of float64 is the same array, not a copy."""
    masked = np.ma.isMaskedArray(value)
    if masked:
        value = value.astype(np.float64, copy=False).filled(np.nan)  # one copy, by filled
    try:
        array = np.asarray(value)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name}: {error}") from None
    require_real(name, array, value)
    return array.astype(np.float64, copy=False), masked


def arguments(names: Sequence[str], values: Sequence[object]) -> tuple[list[np.ndarray], bool]:
    """The float64 arrays of `values` and whether any was masked."""
    arrays, masks = zip(*(as_float64(name, value) for name, value in zip(names, values)))
    return list(arrays), any(masks)


def broadcast(names: Sequence[str], arrays: Sequence[np.ndarray],
              shapes: Sequence[tuple[int, ...]] | None = None,
              broadcast_arrays: Callable = np.broadcast_arrays) -> list[np.ndarray]:
    """The arrays broadcast against each other by `broadcast_arrays` (numpy's or Dask's), as views (a
    broadcast input is never copied); ValueError naming every shape (`shapes`, the shapes as given)
    when they do not fit."""
    try:
        return list(broadcast_arrays(*arrays))
    except ValueError:
        given = ", ".join(f"{name} {shape}" for name, shape in zip(names, shapes or [a.shape for a in arrays]))
        raise ValueError(f"shapes do not match: {given}") from None


def levels_along(names: Sequence[str], arrays: Sequence[np.ndarray], axis: int,
                 broadcast_arrays: Callable = np.broadcast_arrays) -> tuple[list[np.ndarray], int]:
    """A profile's arrays broadcast against each other, the levels along `axis`, and the axis counted
    from 0. A 1-d array among arrays of more dimensions lies along `axis` (one depth grid for every
    cast). ValueError for scalars, an axis out of range, shapes that do not fit, or no level."""
    ndim = max(a.ndim for a in arrays)
    if ndim == 0:
        raise ValueError("profile needs arrays of levels, not scalars")
    if not -ndim <= axis < ndim:
        raise ValueError(f"axis {axis} is out of range for {ndim}-dimensional input")
    axis = int(axis) % ndim
    shapes = [a.shape for a in arrays]
    if ndim > 1:
        arrays = [a.reshape([a.size if d == axis else 1 for d in range(ndim)]) if a.ndim == 1 else a
                  for a in arrays]
    arrays = broadcast(names, arrays, shapes, broadcast_arrays)
    if arrays[0].shape[axis] == 0:
        raise ValueError("a profile needs at least one level")
    return arrays, axis


def remasked(array: np.ndarray, masked: bool) -> np.ndarray:
    """`array` masked where NaN when an input was masked, else `array` itself."""
    return np.ma.masked_where(np.isnan(array), array) if masked else array


def result(array: np.ndarray, masked: bool) -> np.ndarray | float:
    """`array` as returned: masked where NaN when an input was masked, a scalar for 0-d."""
    if masked:
        return remasked(array, masked)
    return array[()] if array.ndim == 0 else array

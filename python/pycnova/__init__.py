"""pycnova from Python: the density of seawater, the profile computation, the input reader and the
result table of pycnova's library, over numpy arrays of any shape, bit for bit the program's values.

    import pycnova
    cast = pycnova.read("input_example_pycnova.dat")
    result = pycnova.profile(cast.depth, cast.salinity, cast.temperature)
    pycnova.write_table("output_pycnova.dat", *cast, result)

Every function takes a sample of seawater in one order, with the same keyword names: depth [m,
positive downward], salinity (practical salinity), temperature (in-situ, deg C), then latitude and
longitude [deg] where a position is needed. Inputs are converted to float64 (integers and floats of
any width; anything else is a TypeError), broadcast against each other without being copied, and
masked arrays are computed with their masked elements as NaN and come back masked where the result
is NaN. `pycnova.xarray` does the same for xarray Datasets and DataArrays, lazily on Dask.

    sec = pycnova.geostrophic_velocity(depth, salinity, temperature, latitude, longitude)
    fig = pycnova.plot.section(depth, salinity, temperature, latitude, longitude)

The geostrophic velocity between adjacent stations of a section, and its picture (pycnova.plot,
matplotlib's Agg canvas); pycnova.xarray.geostrophic_velocity along a station dimension.

    result = pycnova.profile(depth, salinity, temperature, skipna=True, reference_depth=1000.0)
    cur = pycnova.grid_velocity(result.geopotential_anomaly[..., 0], latitude, longitude)

Missing levels (skipna=True: NaN and masked values) and a reference depth, and the geostrophic
velocity on a latitude x longitude grid; pycnova.xarray.grid_velocity on a Dataset. Dask arrays stay
lazy throughout.
"""
from __future__ import annotations

import os
import secrets
from typing import BinaryIO, NamedTuple, Optional, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _lazy, _pycnova, _utilities
from ._errors import CnvError, DatasetError, Error, GeostrophyError, GridError, InputError, NoVariableError
from .geostrophic import Section, geostrophic_velocity
from .grid import BETA_BAND, EQUATOR_BAND, GridVelocity, grid_velocity
from .cnv import read_cnv, read_cruise

__all__ = ["BETA_BAND", "EQUATOR_BAND", "GRAVITY", "LEVEL_COUNT", "Cast", "CnvError", "DatasetError", "Error",
           "GeostrophyError", "GridError", "GridVelocity", "InputError", "NoVariableError", "Profile", "Section",
           "__version__", "density",
           "depth_from_pressure", "geostrophic_velocity", "grid_velocity", "profile", "read", "read_cnv",
           "read_cruise", "table", "write_table"]

__version__: str = _pycnova.VERSION  # the library's version, which the package's metadata also takes
GRAVITY: float = _pycnova.GRAVITY  # [m/s2], the single-precision value of 9.806
LEVEL_COUNT: int = _pycnova.LEVEL_COUNT  # the program's number of levels: read() reads this many by default
SAMPLE = ("depth", "salinity", "temperature")  # the one order of a sample's arguments


class Cast(NamedTuple):
    """The levels of one cast as read, in the order every function takes them."""
    depth: np.ndarray        # [m, positive downward]
    salinity: np.ndarray     # practical salinity
    temperature: np.ndarray  # in-situ temperature [deg C]


class Profile(NamedTuple):
    """Every computed quantity of each level, as arrays of the inputs' broadcast shape."""
    density: np.ndarray                  # in-situ density [kg/m3]
    pressure: np.ndarray                 # the level's own density times gravity times depth [Pa]
    reference_density: np.ndarray        # the reference ocean (35, 0 deg C) at the level's depth [kg/m3]
    specific_volume_anomaly: np.ndarray  # [m3/kg]
    geopotential_anomaly: np.ndarray     # relative to the reference level, by default the last [m2/s2]


def __getattr__(name):
    # pycnova.xarray and pycnova.plot on first use, so that importing pycnova needs numpy alone.
    if name in ("xarray", "plot"):
        import importlib
        return importlib.import_module("." + name, __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


# ---- the computation ---------------------------------------------------------------------------------

def density(depth: ArrayLike, salinity: ArrayLike, temperature: ArrayLike) -> Union[np.ndarray, float]:
    """In-situ density, the program's DENSITY plus 1000, bit for bit.

    Parameters
    ----------
    depth : array_like
        Depth [m, positive downward].
    salinity : array_like
        Practical salinity.
    temperature : array_like
        In-situ temperature [deg C].

    The three broadcast against each other; a scalar or a broadcast input is read in place, never
    expanded into an array of the result's size.

    Returns
    -------
    numpy.ndarray or float
        In-situ density [kg/m3] of the broadcast shape, a float when every input is a scalar, masked
        where NaN when an input was masked. With a Dask array among the inputs, a Dask array: the
        computation runs block by block when it is computed.
    """
    values = (depth, salinity, temperature)
    if _lazy.wanted(values):
        return _lazy.elementwise(SAMPLE, values, _density_block)
    arrays, masked = _utilities.arguments(SAMPLE, values)
    return _utilities.result(_pycnova.density(*_utilities.broadcast(SAMPLE, arrays)), masked)


PRESSURE_SAMPLE = ("pressure", "salinity", "temperature")  # the order of a sample by pressure


# The lazy kernels, Python functions a Dask worker finds by name: a binding's own function cannot be
# pickled, so a graph holding one could not be sent to a cluster.
def _density_block(depth, salinity, temperature):
    return _pycnova.density(depth, salinity, temperature)


def _depth_from_pressure_block(pressure, salinity, temperature):
    return _pycnova.depth_from_pressure(pressure, salinity, temperature)


def depth_from_pressure(pressure: ArrayLike, salinity: ArrayLike, temperature: ArrayLike) -> Union[np.ndarray, float]:
    """The depth of a measured pressure by the program's own rule, bit for bit the library's.

    Parameters
    ----------
    pressure : array_like
        Sea pressure [dbar] (0 at the surface), as a CTD or an archive gives it.
    salinity, temperature : array_like
        Practical salinity and in-situ temperature [deg C] of the water there.

    They broadcast as density's arguments do.

    Returns
    -------
    numpy.ndarray or float
        Depth [m, positive downward]: the depth at which the program's pressure of a level, its
        density times gravity times its depth, is the measured pressure, so that profile() of these
        depths gives the pressure back. NaN where an input is NaN; masked and Dask inputs as for
        density.
    """
    values = (pressure, salinity, temperature)
    if _lazy.wanted(values):
        return _lazy.elementwise(PRESSURE_SAMPLE, values, _depth_from_pressure_block)
    arrays, masked = _utilities.arguments(PRESSURE_SAMPLE, values)
    return _utilities.result(_pycnova.depth_from_pressure(*_utilities.broadcast(PRESSURE_SAMPLE, arrays)), masked)


def _reference(name: str, value: object, units: str, what: str) -> Optional[float]:
    """A reference option as a float, or None: TypeError unless a number, ValueError unless finite."""
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a number of {units} or None, not {type(value).__name__}")
    value = float(value)
    if not np.isfinite(value):
        raise ValueError(f"{name} must be a finite {what}, not {value!r}")
    return value


def profile(depth: Optional[ArrayLike] = None, salinity: Optional[ArrayLike] = None,
            temperature: Optional[ArrayLike] = None, axis: int = -1, *,
            reference_depth: Optional[float] = None, skipna: bool = False,
            reference_pressure: Optional[float] = None, pressure: Optional[ArrayLike] = None) -> Profile:
    """The profile computation of every cast, bit for bit the program's for 98 levels.

    Parameters
    ----------
    depth, salinity, temperature : array_like
        Depth [m, positive downward], practical salinity and in-situ temperature [deg C], levels along
        `axis`, any other dimensions for casts, stations or times. They broadcast against each
        other, and a 1-d input among arrays of more dimensions lies along `axis` (one depth grid for
        every cast). Casts measured by pressure give depth as None and `pressure`.
    pressure : array_like, optional
        Sea pressure [dbar] in place of depth, as profile(None, salinity, temperature,
        pressure=p) or by keywords alone: each level's depth is then depth_from_pressure of its
        pressure, salinity and temperature, so that the result's pressure is the measured one, the
        same bits as pycnova-batch gives a table with a pressure column. It broadcasts as depth
        does, and a NaN pressure is a NaN depth.
    axis : int, optional
        The axis of the levels, -1 (the last) by default.
    reference_depth : float, optional
        The depth [m] of each cast's reference, where the geopotential anomaly is 0: the first valid
        level whose depth equals it, else the point between the first two valid levels in a row that
        enclose it (their pressure interpolated in depth, their specific-volume anomaly in
        pressure). Levels below it have no anomaly (NaN), and a cast that does not reach it has none
        at all. None (the default) takes the last valid level.
    reference_pressure : float, optional
        The same at the point of a pressure [dbar], the profile's own pressure; not with
        reference_depth.
    skipna : bool, optional
        Whether a NaN (or a masked value) in depth (or pressure), salinity or temperature marks the level missing:
        its results are NaN and the anomaly is integrated over the other levels alone. False (the
        default) keeps the program's rule, where a NaN goes into every level above it.

    Returns
    -------
    Profile
        Density, pressure, reference density, specific-volume anomaly and geopotential anomaly,
        arrays of the broadcast shape (for unmasked input, each filled in place by the library).
        The geopotential anomaly is relative to the last level along `axis` (the last valid one
        with skipna, the one at reference_depth when given), integrated in index order whatever the
        depths; without skipna, NaN and infinities go through as in the program. Valid levels have the program's values bit for bit whatever the options. With
        a Dask array among the inputs, Dask arrays: each block holds whole casts.
    """
    if (depth is None) == (pressure is None):
        raise TypeError("profile() needs depth, or pressure in its place" if depth is None else
                        "profile() takes depth or pressure, not both")
    if salinity is None or temperature is None:
        raise TypeError("profile() needs salinity and temperature")
    by_pressure = pressure is not None
    skipna = _utilities.flag("skipna", skipna)
    reference_depth = _reference("reference_depth", reference_depth, "metres", "depth")
    reference_pressure = _reference("reference_pressure", reference_pressure, "decibars", "pressure")
    if reference_depth is not None and reference_pressure is not None:
        raise ValueError("reference_depth and reference_pressure: one or the other")
    if isinstance(axis, bool) or not isinstance(axis, (int, np.integer)):
        raise TypeError(f"axis must be an integer, not {type(axis).__name__}")

    def kernel(x, s, t):
        z = _pycnova.depth_from_pressure(x, s, t) if by_pressure else x
        return _pycnova.profile(z, s, t, skipna, reference_depth, reference_pressure)

    names = PRESSURE_SAMPLE if by_pressure else SAMPLE
    values = (pressure if by_pressure else depth, salinity, temperature)
    if _lazy.wanted(values):
        return Profile(*_lazy.profile(names, values, int(axis), kernel))
    arrays, masked = _utilities.arguments(names, values)
    arrays, axis = _utilities.levels_along(names, arrays, axis)
    # The five results, each filled in place.
    block = kernel(*(np.moveaxis(a, axis, -1) for a in arrays))
    return Profile(*(_utilities.result(np.moveaxis(r, -1, axis), masked) for r in block))


# ---- the program's files -------------------------------------------------------------------------------

def read(source: Union[str, os.PathLike, bytes, bytearray, memoryview, BinaryIO],
         levels: Optional[int] = LEVEL_COUNT) -> Cast:
    """Reads the program's input format, as the program reads its input file.

    Parameters
    ----------
    source : str, os.PathLike, bytes-like or binary file
        A path, the bytes of an input, or a file opened in binary mode.
    levels : int or None, optional
        The number of levels to read (LEVEL_COUNT, the program's 98, by default), what follows them
        ignored as the program ignores it; None reads every level to the end of the data.

    Returns
    -------
    Cast
        The depth, salinity and temperature of the levels read.

    Raises
    ------
    InputError
        Where the program would stop with an error.
    """
    if isinstance(levels, bool) or not (levels is None or isinstance(levels, (int, np.integer))):
        raise TypeError(f"levels must be an integer or None, not {type(levels).__name__}")
    if levels is not None and not 1 <= levels <= 2**31 - 1:
        levels = int(levels)
        what = _utilities.shown(levels) if levels.bit_length() <= 256 else f"an integer of {levels.bit_length()} bits"
        raise ValueError(f"levels must be from 1 to {2**31 - 1}, or None for every level, not {what}")
    count = _pycnova.ALL_LEVELS if levels is None else int(levels)
    path = None
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
    elif isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, str) and ("\n" in path or "\r" in path):
            raise ValueError(f"read() takes a str as a path, and {_utilities.shown(path)} has a line end: to read "
                             "an input held in memory, pass it as bytes (text.encode())")
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as error:
            if len(os.fsdecode(path)) <= _utilities.SHOWN_PATH_CHARACTERS:
                raise
            raise type(error)(error.errno, error.strerror, _utilities.shown_path(path)) from None
    elif hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, bytes):
            raise TypeError("read() needs a file opened in binary mode")
    else:
        raise TypeError(f"read() takes a path, bytes or a binary file, not {type(source).__name__}")
    z, s, t = _pycnova.read(data, count, path)
    return Cast(z, s, t)


def table(depth: ArrayLike, salinity: ArrayLike, temperature: ArrayLike, result: Optional[Profile] = None) -> bytes:
    """The result table of one cast, exactly as the program writes its result file.

    Parameters
    ----------
    depth, salinity, temperature : array_like
        The cast's levels, 1-d of one length.
    result : Profile, optional
        Their profile, computed when not given.

    Returns
    -------
    bytes
        The header line and one line per level, CR LF line ends.
    """
    arrays, _ = _utilities.arguments(SAMPLE, (depth, salinity, temperature))
    if any(a.ndim != 1 for a in arrays) or len({a.size for a in arrays}) != 1:
        shapes = ", ".join(f"{name} {a.shape}" for name, a in zip(SAMPLE, arrays))
        raise ValueError(f"a table is one cast: depth, salinity and temperature must be 1-d of one length, "
                         f"not {shapes}")
    if arrays[0].size == 0:
        raise ValueError("a table needs at least one level")
    if result is None:
        result = profile(*arrays)
    columns = [result.density, result.pressure, result.geopotential_anomaly]
    columns, _ = _utilities.arguments(("density", "pressure", "geopotential_anomaly"), columns)
    if any(c.shape != arrays[0].shape for c in columns):
        raise ValueError(f"the result's arrays must have the shape of depth, {arrays[0].shape}")
    return _pycnova.render_table(*arrays, *columns)


def write_table(path: Union[str, os.PathLike, BinaryIO], depth: ArrayLike, salinity: ArrayLike,
                temperature: ArrayLike, result: Optional[Profile] = None) -> None:
    """Writes table(depth, salinity, temperature, result), the program's exact result-file bytes.

    Parameters
    ----------
    path : str, os.PathLike or binary file
        The file to write: written to a temporary file beside it and renamed into place, so it is
        never seen half-written. A binary file is written at its position.
    depth, salinity, temperature, result
        As for table().
    """
    data = table(depth, salinity, temperature, result)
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

"""CTD casts in the .cnv text format as xarray Datasets: one file with read_cnv, a cruise of them
stacked along a station dimension with read_cruise."""
from __future__ import annotations

import os
import warnings
from typing import Iterable, Mapping, Optional, Union

import numpy as np

from . import _pycnova
from ._errors import CnvError
from collections.abc import Mapping as MappingType

from ._utilities import SHOWN_PATH_CHARACTERS, kind_of, path as path_argument, shown_path, text

__all__ = ["CnvError", "read_cnv", "read_cruise"]

Source = Union[str, os.PathLike, bytes, bytearray, memoryview]

# The attributes by which pycnova.xarray.profile and velocity find the chosen columns and the position.
# The library owns the standard names and units, as pycnova-batch writes a cruise's.
CHOSEN = {name: {"standard_name": attrs["standard_name"], **({"positive": "down"} if name == "depth" else {}),
                 "units": attrs["units"]}
          for name, attrs in _pycnova.CF_INPUTS.items()}
def _bytes_of(source: Source):
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source), None
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        try:
            with open(path, "rb") as f:
                return f.read(), os.fsdecode(path)
        except OSError as error:
            if len(os.fsdecode(path)) <= SHOWN_PATH_CHARACTERS:
                raise
            raise type(error)(error.errno, error.strerror, shown_path(path)) from None
    raise TypeError(f"read_cnv(): source must be a path (str or os.PathLike) or the file's bytes, not "
                    f"{kind_of(source)}")


def _columns(function: str, columns) -> dict:
    """columns= as names by key: a mapping of the keys depth, salinity and temperature to str."""
    if columns is None:
        return {}
    if not isinstance(columns, MappingType):
        raise TypeError(f"{function}(): columns must be a mapping of depth, salinity and temperature to column "
                        f"names, not {kind_of(columns)}")
    unknown = set(columns) - set(CHOSEN)
    if unknown:
        raise KeyError(f"columns= takes the keys depth, salinity and temperature, not "
                       f"{', '.join(sorted(map(str, unknown)))}")
    return {key: text(f"{function}(): columns[{key!r}]", name, "a column's short name (str)")
            for key, name in columns.items()}


def _text(b: bytes) -> str:
    return b.decode("utf-8", errors="replace")


def _qc_arguments(qc):
    """qc= as the binding takes it: whether the flags apply, and the flags accepted (None: 0)."""
    if isinstance(qc, bool):
        return qc, None
    try:
        flags = [float(f) for f in qc]
    except (TypeError, ValueError):
        raise TypeError(f"qc= takes True, False or the flags accepted, not {qc!r}") from None
    if not flags:
        raise ValueError("qc= takes at least one flag to accept")
    return True, flags


def read_cnv(source: Source, *, columns: Optional[Mapping[str, str]] = None, downcast: bool = False,
             range_check: bool = True, qc: Union[bool, Iterable[float]] = True):
    """Reads a CTD .cnv file into an xarray Dataset.

    Parameters
    ----------
    source : str, os.PathLike or bytes-like
        A path or the file's bytes.
    columns : mapping, optional
        The short names of the depth, salinity and temperature columns by the keys "depth",
        "salinity" and "temperature"; by default the first present of depSM, depFM, depS, depF and
        depSF (in feet, read in metres), of sal00 and sal11, and of t090C, t190C, tv290C, t068C, t068
        and tv268C. Without a depth column the first of prDM, prdM, prSM, prM, pr (dbar), prDE and
        prdE (psi) is the vertical one, and a pressure column chosen as depth is one too: each level's
        depth is then the one whose pressure by the program's rule is the measured one.
    downcast : bool, optional
        Keep the levels from the first down to the deepest, leaving out each level not deeper than
        the last one kept; by default a depth that does not increase strictly is a CnvError. The
        order is the column's as read: a pressure's, not that of the depths found from it.
    qc : bool or iterable of numbers, optional
        A scan whose flag column ("flag") holds a flag not accepted is a missing level (depth,
        salinity and temperature NaN), counted in the attribute flagged where the scan had all
        three; the flags accepted are 0, or those given; False takes every scan.
    range_check : bool, optional
        A salinity outside 2 to 41 or a temperature outside -2.5 to 40 deg C is missing (NaN in
        salinity and temperature, the raw columns as read), counted in the attribute out_of_range,
        before the downcast rule; False keeps every value as read. A depth above -5 m (a pressure
        below -5 dbar) is missing whatever it says, counted in the attribute above_surface.

    Returns
    -------
    xarray.Dataset
        Over the dimension "level": every column by its short name with its long_name and units
        from the header, a bad-flag value NaN; depth, salinity and temperature, the chosen columns,
        with CF standard names (so pycnova.xarray.profile finds them); the coordinates latitude,
        longitude (NaN where the file has no position), time (NaT where it has none) and station
        (the ** Station label, else ""); attributes position_source, start_time, left_out, line of
        each level as the variable "line", and the file's name.

    Raises
    ------
    CnvError
        Where the file cannot be read, with its line and column.
    """
    import xarray

    names = _columns("read_cnv", columns)
    data, path = _bytes_of(source)
    r = _pycnova.read_cnv(data, names.get("depth", ""), names.get("salinity", ""), names.get("temperature", ""),
                          bool(downcast), bool(range_check), *_qc_arguments(qc), path)
    variables = {}
    for name, long_name, unit, values in r["columns"]:
        attrs = {"long_name": _text(long_name)}
        if unit:
            attrs["units"] = _text(unit)
        variables[_text(name)] = ("level", values, attrs)
    listed = list(variables)
    for key, index, values in zip(CHOSEN, r["chosen"], r["cast"]):
        name = listed[index]
        variables[key] = ("level", values, {**variables[name][2], **CHOSEN[key], "column": name})
    variables["line"] = ("level", np.asarray(r["lines"], dtype=np.int64), {"long_name": "line of the file"})
    lat, lon = r["position"] if r["position"] is not None else (np.nan, np.nan)
    time = np.datetime64(r["start_iso"], "s") if r["start_iso"] else np.datetime64("NaT", "s")
    position = {name: {"standard_name": attrs["standard_name"], "units": attrs["units"]}
                for name, attrs in _pycnova.CF_POSITIONS.items()}
    coords = {"latitude": ((), lat, position["latitude"]),
              "longitude": ((), lon, position["longitude"]),
              "time": ((), time, {"standard_name": _pycnova.CF_TIME_STANDARD_NAME}),
              "station": ((), _text(r["station"]), {"long_name": "station label"})}
    attrs = {"position_source": r["position_source"], "start_time": _text(r["start_time"]),
             "left_out": int(r["left_out"]), "out_of_range": int(r["out_of_range"]),
             "above_surface": int(r["above_surface"]), "flagged": int(r["flagged"])}
    if path is not None:
        attrs["file"] = os.path.basename(path)
    if r["bad_flag"] is not None:
        attrs["bad_flag"] = r["bad_flag"]
    return xarray.Dataset(variables, coords=coords, attrs=attrs)


def _station_files(paths: Iterable[Union[str, os.PathLike]]):
    """The files of a cruise: each path in order, a directory's .cnv files by name (ordered by
    start time once read)."""
    out = []
    for k, p in enumerate(paths):
        p = os.fspath(p)
        if os.path.isdir(p):
            names = sorted(n for n in os.listdir(p) if n.lower().endswith(".cnv") and not n.startswith("."))
            out += [(k, os.path.join(p, n)) for n in names if os.path.isfile(os.path.join(p, n))]
        else:
            out.append((k, p))
    return out


def read_cruise(paths: Union[str, os.PathLike, Iterable[Union[str, os.PathLike]]], *,
                columns: Optional[Mapping[str, str]] = None, downcast: bool = False, range_check: bool = True,
                qc: Union[bool, Iterable[float]] = True):
    """Reads the .cnv files of a cruise into one Dataset along a "station" dimension.

    Parameters
    ----------
    paths : path or iterable of paths
        Files and directories of .cnv files, the stations in this order; a directory's files by
        their start time (files without one after the others), then by name, as pycnova-batch
        orders them.
    columns, downcast, range_check, qc
        As for read_cnv, for every file.

    Returns
    -------
    xarray.Dataset
        The variables of read_cnv over ("station", "level"), a station with fewer levels padded
        with NaN (a column that a file lacks is NaN throughout for it); latitude, longitude, time
        and station over "station", and the variable "file" naming each station's file. Ready for
        pycnova.xarray.profile and pycnova.xarray.velocity (station_dim="station"). A file that
        cannot be read is named in a RuntimeWarning and in the attribute "failed_files", and the
        others are read; ValueError when none can be.
    """
    import xarray

    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    elif isinstance(paths, (bytes, bytearray, memoryview)) or not isinstance(paths, Iterable):
        raise TypeError(f"read_cruise(): paths must be a path (str or os.PathLike) or an iterable of paths, not "
                        f"{kind_of(paths)} (read_cnv reads a file's bytes)")
    paths = [path_argument(f"read_cruise(): paths[{k}]", p) for k, p in enumerate(paths)]
    _columns("read_cruise", columns)
    read, failed = [], []
    for k, p in _station_files(paths):
        try:
            read.append((k, read_cnv(p, columns=columns, downcast=downcast, range_check=range_check, qc=qc), p))
        except (CnvError, OSError) as error:
            # Named and passed over, as pycnova-batch names a station that fails and goes on.
            failed.append(os.path.basename(os.fspath(p)))
            warnings.warn(f"read_cruise: {error}", RuntimeWarning, stacklevel=2)
    if not read:
        raise ValueError(f"read_cruise() could read none of its {len(failed)} .cnv files" if failed
                         else "read_cruise() found no .cnv file")

    order = _pycnova.cruise_order(
        [k for k, _, _ in read],
        ["" if np.isnat(ds["time"].values) else str(np.datetime_as_string(ds["time"].values, unit="s"))
         for _, ds, _ in read],
        [os.path.basename(os.fspath(p)) for _, _, p in read])
    read = [read[i] for i in order]
    n = max(ds.sizes["level"] for _, ds, _ in read)
    names = []
    for _, ds, _ in read:
        names += [v for v in ds.data_vars if v not in names]
    stacked = {}
    for name in names:
        rows = np.full((len(read), n), np.nan)
        attrs = {}
        for i, (_, ds, _) in enumerate(read):
            if name in ds:
                values = ds[name].values
                rows[i, :values.size] = values
                attrs = attrs or dict(ds[name].attrs)
        if name == "line":
            rows = np.where(np.isnan(rows), -1, rows).astype(np.int64)
        stacked[name] = (("station", "level"), rows, attrs)
    stacked["file"] = ("station", np.array([os.path.basename(os.fspath(p)) for _, _, p in read]),
                       {"long_name": "file of the station"})
    coords = {}
    for name in ("latitude", "longitude", "time", "station"):
        first = read[0][1][name]
        coords[name] = ("station", np.array([ds[name].values for _, ds, _ in read]), dict(first.attrs))
    stacked["position_source"] = ("station", np.array([ds.attrs["position_source"] for _, ds, _ in read]),
                                  {"long_name": "where the station's position was found"})
    attrs = {"failed_files": ", ".join(failed)} if failed else {}
    return xarray.Dataset(stacked, coords=coords, attrs=attrs)

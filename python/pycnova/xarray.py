"""pycnova's profile computation over xarray: a Dataset of casts, or DataArrays of depth, salinity
and temperature, with the levels along `level_dim` and any other dimensions for casts, stations or
times. Chunked (Dask) input stays lazy: the computation runs chunk by chunk where Dask runs it, on
threads, processes or a distributed cluster, and gives the same bits as pycnova.profile.

    ds = xarray.open_dataset("casts.nc", chunks={"cast": 10000})
    result = pycnova.xarray.profile(ds, level_dim="level")
    result.to_zarr("profiles.zarr")
"""
from __future__ import annotations

import warnings
from collections.abc import Iterable, Mapping
from typing import Optional, Union

import numpy as np
import xarray

import pycnova
from pycnova import _lazy, _locks, _pycnova, _utilities

_locks.keep_xarray_lock_order()

# The CF standard names by which profile() finds its inputs in a Dataset, before their names; the
# first of a key's names that one variable has. The library owns them, as pycnova-batch reads them.
INPUT_STANDARD_NAMES = dict(_pycnova.CF_INPUT_STANDARD_NAMES)
# The names a Dataset's variable may have, besides the keyword's own, when no standard name finds it.
SHORT_NAMES = {"depth": "z", "salinity": "s", "temperature": "t", "latitude": "lat", "longitude": "lon"}

# The variables of the result, in the order of pycnova.Profile, with the library's attributes (those
# of pycnova-batch's results); the geopotential anomaly's words name this function's reference level.
OUTPUT_ATTRS = {name: dict(attrs) for name, attrs in _pycnova.CF_QUANTITIES.items()}
OUTPUT_ATTRS["geopotential_anomaly"].update({
    "long_name": "geopotential anomaly relative to the last level",
    "comment": "specific-volume anomaly integrated over pressure by the trapezoid rule upward from the last level"})


def _block(depth, salinity, temperature, reference_depth=None, skipna=False, sort=False, reference_pressure=None):
    """apply_ufunc's kernel: numpy blocks with the levels last; with sort, the casts whose depths
    decrease are computed deepest last and given back in their own order."""
    if not sort:
        return tuple(pycnova.profile(depth, salinity, temperature, axis=-1, reference_depth=reference_depth,
                                     skipna=skipna, reference_pressure=reference_pressure))
    shape = np.broadcast_shapes(np.shape(depth), np.shape(salinity), np.shape(temperature))
    # A masked block's masked values are NaN, as pycnova.profile takes them, and its results masked.
    (depth, salinity, temperature), masked = _utilities.arguments(pycnova.SAMPLE, (depth, salinity, temperature))
    # One copy of each input, turned in place; the results are fresh arrays, turned back where they
    # lie.
    z, s, t = (np.array(np.broadcast_to(a, shape), dtype=np.float64).reshape(-1, shape[-1])
               for a in (depth, salinity, temperature))
    down = _pycnova.vertical_orders(z) < 0
    for a in (z, s, t):
        a[down] = a[down, ::-1]
    out = []
    for result in pycnova.profile(z, s, t, axis=-1, reference_depth=reference_depth, skipna=skipna,
                                  reference_pressure=reference_pressure):
        result[down] = result[down, ::-1]
        out.append(_utilities.remasked(result.reshape(shape), masked))
    return tuple(out)


def _variable(ds, key, variables, standard_names):
    """The DataArray of position `key` in a Dataset: the name given, else the one variable with its
    standard name, else the variable named `key` or by its short name."""
    name = (variables or {}).get(key)
    wanted = standard_names[key] if isinstance(standard_names[key], tuple) else (standard_names[key],)
    if name is None:
        by_name = [v for v in (key, SHORT_NAMES[key]) if v in ds.variables]
        name = by_name[0] if by_name else key
        for standard_name in wanted:
            by_standard_name = [v for v in ds.variables if ds[v].attrs.get("standard_name") == standard_name]
            if len(by_standard_name) == 1:
                name = by_standard_name[0]
                break
    if name not in ds.variables:
        raise KeyError(f"no variable for {key} in the Dataset: give variables={{{key!r}: NAME}}, or a "
                       f"variable named {key!r} or {SHORT_NAMES[key]!r}, or one with standard_name "
                       f"{' or '.join(map(repr, wanted))}")
    return ds[name]


def _type_code(dtype):
    """A dtype as the library's rule names a stored type: i8 ... f64, text, string or other."""
    dtype = np.dtype(dtype)
    if dtype.kind in "iuf":
        return f"{dtype.kind}{dtype.itemsize * 8}"
    return {"S": "text", "U": "string", "O": "string"}.get(dtype.kind, "other")


def _attribute(name, value):
    """An attribute as the library's rule takes it: (name, type code, text, numbers)."""
    if isinstance(value, (str, bytes)):
        return (str(name), "text", value.decode("utf-8", "replace") if isinstance(value, bytes) else value, [])
    array = np.asarray(value)
    if array.dtype.kind in "iuf":
        return (str(name), _type_code(array.dtype), "", [float(x) for x in array.ravel()])
    return (str(name), _type_code(array.dtype), "", [])


def _described(ds, name):
    """Variable `name` of a Dataset as the library's rule takes it."""
    dims = list(ds.dims)
    var = ds.variables[name]
    return (str(name), _type_code(var.dtype), [dims.index(d) for d in var.dims],
            [_attribute(k, v) for k, v in var.attrs.items()])


# A decoding that changes nothing: the library's depth rule alone (cf_decode's tuple).
_PLAIN = (0.0, False, False, 1.0, 0.0, [], -np.inf, np.inf, False)
# The attributes of the stored values, which say nothing of the numbers xarray has unpacked.
_VALID = ("valid_range", "valid_min", "valid_max")


def _each_value(func, value, **kwargs):
    """func(block, **kwargs) over each block of DataArray `value`, a rule of each value alone, with
    its attributes kept. On Dask, one map_blocks step: a step Dask fuses with those before and after
    it into one task a chunk (apply_ufunc's parallelized steps each end in a renaming step of their
    own, which keeps each chunk's steps apart)."""
    def apply(values):
        if not _lazy.is_dask(values):
            return func(values, **kwargs)
        import dask.array
        return dask.array.map_blocks(func, values, dtype=np.float64, meta=np.empty((0,) * values.ndim), **kwargs)
    return xarray.apply_ufunc(apply, value, dask="allowed", keep_attrs=True)


def _decode_block(values, decoding, depth, pascals=0.0):
    """apply_ufunc's kernel of the decoding: a Python function, which Dask's workers unpickle."""
    return _pycnova.cf_decode(values, decoding, depth, pascals)


def _range_block(values, role):
    """apply_ufunc's kernel of the range rule on salinity (role 1) or temperature (role 2)."""
    return _pycnova.cf_in_range(np.ascontiguousarray(values, dtype=np.float64), role)


def _in_range(z, s, t):
    """Salinity and temperature by the library's range rule, NaN outside it; lazy on Dask. The
    levels it makes missing (depth, salinity and temperature all present before, not after) are
    counted in a RuntimeWarning where the values are in memory."""
    kept = [_each_value(_range_block, v, role=role) for v, role in ((s, 1), (t, 2))]
    if all(v.chunks is None for v in (z, s, t)):
        before = z.notnull() & s.notnull() & t.notnull()
        made = int((before & ~(kept[0].notnull() & kept[1].notnull())).sum())
        if made:
            warnings.warn(f"{made} levels out of range taken as missing", RuntimeWarning, stacklevel=4)
    return kept


def _pressure_block(pressure, salinity, temperature, pascals):
    """apply_ufunc's kernel of the depths of levels given by their pressure."""
    arrays = [np.ascontiguousarray(a, dtype=np.float64) for a in np.broadcast_arrays(pressure, salinity, temperature)]
    return _pycnova.cf_pressure_depths(*arrays, pascals)


def _decoded(da, decoding, role, depth=False):
    """The numbers of `da` by the library's decoding of its attributes (those xarray has not decoded
    already), NaN where missing; lazy on Dask."""
    if any(k in da.encoding for k in ("scale_factor", "add_offset")) and any(k in da.attrs for k in _VALID):
        raise ValueError(f"{role} {da.name}: {', '.join(k for k in _VALID if k in da.attrs)} bound the stored "
                         f"values, which xarray has unpacked: open the file with mask_and_scale=False")
    return _each_value(_decode_block, da, decoding=decoding, depth=depth)


def _pressure_depths(p, s, t, pascals):
    """The depths of the levels whose pressures are `p`, by the library's rule; lazy on Dask."""
    z = xarray.apply_ufunc(_pressure_block, p, s, t, kwargs={"pascals": pascals}, dask="parallelized",
                           output_dtypes=[np.float64], keep_attrs=True)
    return z.transpose(*_order(z.dims, s, t, p))


def _inputs(ds, variables, qc=True):
    """The depth, salinity and temperature DataArrays of a Dataset, chosen and decoded by the
    library's rule, as pycnova-batch chooses them in a NetCDF file (a height is negated into a
    depth, a height of 0 giving a depth of +0); whether depth's attributes give its direction; and
    the pascals per unit of a vertical coordinate that is a sea pressure (0 for a depth)."""
    unknown = set(variables or {}) - set(INPUT_STANDARD_NAMES) - set(POSITION_STANDARD_NAMES)
    if unknown:
        raise KeyError(f"variables= takes the keys {', '.join(SHORT_NAMES)}, not {', '.join(sorted(unknown))}")
    names, dims, choice = _choice(ds, variables)
    if choice["row_size"] is not None:
        form = "one row size per variable" if choice["rows_by_variable"] else "a contiguous ragged array"
        raise ValueError(f"{names[choice['inputs'][1]]} is a ragged array ({form}, counted by {choice['row_size']}): "
                         "pycnova.xarray.profile reads it; the velocities between stations need a grid of stations "
                         "and levels")
    arrays = [_decoded(ds[names[i]], decoding, role)
              for i, decoding, role in zip(choice["inputs"], choice["decodings"], INPUT_STANDARD_NAMES)]
    if choice["quality"] is not None:
        arrays = _quality(ds, names, dims, choice, arrays, qc)
    return arrays, choice["direction_given"], choice["pascals"]


def _choice(ds, variables):
    """The Dataset's variable names and dimensions, and the library's choice of its inputs."""
    names = list(ds.variables)
    dims = [(str(d), int(ds.sizes[d])) for d in ds.dims]
    given = tuple(str((variables or {}).get(key, "")) for key in INPUT_STANDARD_NAMES)
    return names, dims, _pycnova.cf_choose(dims, [_described(ds, name) for name in names], given)


def _ragged_profile(ds, names, dims, choice, *, level_dim, reference_depth, reference_pressure, skipna,
                    range_check, qc):
    """profile() of a ragged array, in memory: each cast's levels by its row sizes (one for all, or
    each input's own, as the World Ocean Database writes them, a cast's salinity and temperature
    those of its first levels of depth), cleaned and computed by the library's rules as
    pycnova-batch computes the same file, the results along depth's sample dimension."""
    ragged, inputs = choice["ragged"], [names[i] for i in choice["inputs"]]
    obs = ds[inputs[0]].dims[0]
    if level_dim is not None and level_dim != obs:
        raise ValueError(f"the levels of a ragged array are along depth's sample dimension {obs!r}, not {level_dim!r}")
    values = [np.ascontiguousarray(_decoded(ds[name], decoding, key).values, dtype=np.float64)
              for name, decoding, key in zip(inputs, choice["decodings"], INPUT_STANDARD_NAMES)]
    row_names = [names[i] for i in ragged["row_sizes"]]
    rows = [np.asarray(ds[name].values).astype(np.int64) for name in row_names]
    casts = ds[row_names[0]].dims[0]

    def flags(places):
        return [np.ascontiguousarray(_flags(ds, names[i], dims).values, dtype=np.float64) if i is not None and
                qc is not False else None for i in places]
    accepted = list(_pycnova.WOD_ACCEPTED_FLAGS) if qc is True or qc is False else [float(f) for f in qc]
    results, (_, out_of_range, above_surface), below, above = _pycnova.ragged_profiles(
        values, rows, flags(ragged["flags"]), flags(ragged["profile_flags"]), accepted, qc is not False,
        range_check is not False, bool(skipna), choice["pascals"], reference_depth, reference_pressure,
        inputs, row_names, str(casts))
    if not choice["direction_given"]:
        _pycnova.cf_depth_sign(inputs[0], below, above)
    if above_surface:
        warnings.warn(_pycnova.cf_above_surface_text(int(above_surface)), RuntimeWarning, stacklevel=3)
    if out_of_range:
        warnings.warn(f"{out_of_range} levels out of range taken as missing", RuntimeWarning, stacklevel=3)
    out = xarray.Dataset(coords={inputs[0]: ds[inputs[0]]})
    for (name, attrs), result in zip(OUTPUT_ATTRS.items(), results):
        out[name] = xarray.DataArray(result, dims=(obs,), attrs=_result_attrs(name, attrs, reference_depth,
                                                                               reference_pressure))
    # The casts' own variables (their identity, position and time) and depth's row size, by which
    # the result's levels are read as casts again.
    others = {names[i] for i in ragged["row_sizes"][1:]} - {row_names[0]}
    others |= {names[i] for i in ragged["profile_flags"] if i is not None}
    for name, v in ds.variables.items():
        if v.dims == (casts,) and name not in others:
            out.coords[name] = v
    return out


def _result_attrs(name, attrs, reference_depth, reference_pressure):
    """The attributes of the result `name`: the library's, the geopotential anomaly's naming its
    reference."""
    attrs = dict(attrs)
    if name == "geopotential_anomaly" and reference_depth is not None:
        attrs.update({
            "long_name": f"geopotential anomaly relative to the level at {float(reference_depth):g} m",
            "comment": "specific-volume anomaly integrated over pressure by the trapezoid rule upward from "
                       "the level at the reference depth",
            "reference_depth": float(reference_depth)})
    if name == "geopotential_anomaly" and reference_pressure is not None:
        attrs.update({
            "long_name": f"geopotential anomaly relative to the pressure {float(reference_pressure):g} dbar",
            "comment": "specific-volume anomaly integrated over pressure by the trapezoid rule upward from "
                       "the reference pressure",
            "reference_pressure": float(reference_pressure), "reference_pressure_units": "dbar"})
    return attrs


def _flags(ds, name, dims):
    """The flags of variable `name`: characters each its digit, numbers as decoded; NaN where none."""
    da = ds[name]
    if da.dtype.kind in "iuf":
        decoding = _pycnova.cf_decoding(_described(ds, name), len(dims), "flags")
        return _decoded(da, decoding, "flags")
    chars = np.ascontiguousarray(np.asarray(da.values, dtype="S1")).view(np.uint8)
    return xarray.DataArray(_pycnova.cf_flags_of_characters(chars), dims=da.dims, coords=da.coords)


def _quality(ds, names, dims, choice, arrays, qc):
    """A profiling float's values by the library's rule, as pycnova-batch takes them: X_ADJUSTED
    where the cast's DATA_MODE is A or D, and a value whose flag (X_QC, X_ADJUSTED_QC) is not
    accepted missing; `qc` True (the flags 1 and 2), False (every value) or the flags accepted."""
    q = choice["quality"]
    use = None
    if q["data_mode"] is not None:
        mode = ds[names[q["data_mode"]]]
        codes = np.asarray(mode.values, dtype="S1").reshape(-1)
        use = xarray.DataArray(np.array([_pycnova.cf_adjusted_mode(c.decode("latin-1") or " ") for c in codes])
                               .reshape(mode.shape), dims=mode.dims)
    given = None if qc is True or qc is False else [float(f) for f in qc]
    data_dims = arrays[1].dims
    out = []
    for role, (value, key) in enumerate(zip(arrays, INPUT_STANDARD_NAMES)):
        # A depth over the levels alone keeps its values (no cast's adjusted ones) but not a flagged one.
        own = value.dims == data_dims
        if not own and q["flags"][role] is None:
            out.append(value)
            continue
        flags = _flags(ds, names[q["flags"][role]], dims) if q["flags"][role] is not None else \
            xarray.full_like(value, np.nan)
        # The flags qc= gives, else those the flags' meanings accept, else a float's 1 and 2.
        accepted = given if given is not None else list(q["accepted"][role] or _pycnova.ARGO_ACCEPTED_FLAGS)
        adjusted = q["adjusted"][role]
        if own and use is not None and adjusted is not None:
            decoding = _pycnova.cf_decoding(_described(ds, names[adjusted]), len(dims), key)
            value = xarray.where(use, _decoded(ds[names[adjusted]], decoding, key), value, keep_attrs=True)
            taken = q["adjusted_flags"][role]
            flags = xarray.where(use, _flags(ds, names[taken], dims) if taken is not None else np.nan, flags)
        if qc is not False:
            value = xarray.apply_ufunc(_flagged_block, value, flags.transpose(*value.dims),
                                       kwargs={"accepted": accepted}, dask="parallelized",
                                       output_dtypes=[np.float64], keep_attrs=True)
        out.append(value)
    return out


def _flagged_block(values, flags, accepted):
    """apply_ufunc's kernel of the flags: a Python function, which Dask's workers unpickle."""
    return _pycnova.cf_flagged_missing(*np.broadcast_arrays(values, flags), accepted)


def _vertical(z, level_dim, direction_given, casts=1, pascals=0.0):
    """The depths of `z` by the library's rules, with whether some cast's depths decrease: a
    direction its attributes leave open is refused where every depth is at or below 0, a depth
    above the shallowest taken is missing (counted in a RuntimeWarning, each depth `casts` times,
    the casts that share it), and a cast whose depths neither increase nor decrease is refused,
    named by its indices. The depths are read here, computed where they are lazy."""
    ordered = z.transpose(..., level_dim)
    values = np.asarray(ordered.values, dtype=np.float64)
    if not direction_given:
        _pycnova.cf_depth_sign(str(z.name), bool((values < 0).any()), bool((values > 0).any()))
    z = _each_value(_decode_block, z, decoding=_PLAIN, depth=True, pascals=pascals)
    taken = _pycnova.cf_decode(values, _PLAIN, True, pascals)
    above = int(np.count_nonzero(np.isnan(taken) & ~np.isnan(values))) * casts
    if above:
        warnings.warn(_pycnova.cf_above_surface_text(above), RuntimeWarning, stacklevel=3)
    values = taken
    kinds = _pycnova.vertical_orders(values, str(z.name), [str(d) for d in ordered.dims[:-1]], pascals)
    return z, bool((kinds < 0).any())


def _arrays(data, others, keys, variables, qc=True):
    """The DataArrays of `keys` (depth, salinity, temperature, then any positions): found in a
    Dataset, else `data` (the depth) and `others` as given, each a DataArray; and whether depth's
    direction is given (as it is for a depth given as such)."""
    if isinstance(data, xarray.Dataset):
        if any(value is not None for value in others):
            named = "".join(f"{key!r}: ..., " for key in (keys[1], *keys[3:4]))
            raise TypeError(f"with a Dataset, give the variable names as variables={{{named}...}}")
        inputs, direction_given, pascals = _inputs(data, variables, qc)
        positions = [_variable(data, key, variables, POSITION_STANDARD_NAMES) for key in keys[3:]]
        return [*inputs, *positions], direction_given, pascals
    arrays = [data, *others]
    for name, value in zip(keys, arrays):
        if not isinstance(value, xarray.DataArray):
            raise TypeError(f"{name} must be an xarray DataArray (or pass one Dataset), not {type(value).__name__}")
    return arrays, True, 0.0


def profile(data: Union[xarray.Dataset, xarray.DataArray, None], salinity: Optional[xarray.DataArray] = None,
            temperature: Optional[xarray.DataArray] = None, *, level_dim: Optional[str] = None,
            reference_depth: Optional[float] = None, skipna: bool = True,
            variables: Optional[Mapping[str, str]] = None,
            reference_pressure: Optional[float] = None, range_check: Optional[bool] = None,
            qc: Union[bool, Iterable[float]] = True, pressure: Optional[xarray.DataArray] = None) -> xarray.Dataset:
    """The profile computation as a Dataset, ready for to_netcdf or to_zarr.

    Parameters
    ----------
    data : xarray.Dataset or xarray.DataArray
        A Dataset holding depth, salinity and temperature (found by `variables`, else by their CF
        standard names, else by the names depth, salinity, temperature or z, s, t), or the depth
        DataArray [m, positive downward] with `salinity` and `temperature` the other two. They
        broadcast against each other by dimension name.
    salinity, temperature : xarray.DataArray, optional
        Practical salinity and in-situ temperature [deg C], with a depth DataArray.
    pressure : xarray.DataArray, optional
        In place of a depth DataArray (data None), the sea pressure [dbar] of each level, as
        profile(None, salinity, temperature, pressure=p): each level's depth is found from it as
        a Dataset's pressure coordinate's is (below), the same bits as pycnova.profile's
        pressure=.
    level_dim : str, optional
        The dimension of the levels; it may be left out when depth is 1-d.
    reference_depth : float, optional
        The depth [m] of the reference level of every cast, as for pycnova.profile: the anomaly is
        0 there and NaN below it, and NaN throughout a cast without a valid level there (shallower,
        or a gap). None (the default) takes each cast's last valid level.
    reference_pressure : float, optional
        The same at the point of a pressure [dbar], as for pycnova.profile.
    skipna : bool, optional
        Whether NaN (and so the fill values xarray decodes to NaN) marks a missing level: True by
        default, as in xarray's reductions. False keeps the program's rule, as pycnova.profile does
        by default.
    range_check : bool, optional
        Whether the range rule of real-time profile data applies (a salinity outside 2 to 41 or a
        temperature outside -2.5 to 40 degC is missing, as pycnova-batch takes it in a NetCDF file):
        by default True given a Dataset, which is read as an archive's file is, and False given
        DataArrays, which are computed as given. Levels it makes missing are counted in a
        RuntimeWarning where the values are in memory (not on Dask arrays, which stay lazy).
    variables : mapping, optional
        The Dataset's variable names, by the keys "depth", "salinity" and "temperature". Without
        them each is found by the library's rule, as pycnova-batch finds it in a NetCDF file: by its
        standard name (salinity sea_water_practical_salinity before sea_water_salinity), depth else
        as the one vertical axis with the attribute positive, else by the names depth, salinity,
        temperature or z, s, t; depth in metres. Where no variable is a depth so, the vertical
        coordinate is a sea pressure (standard_name sea_water_pressure, or the names PRES and
        pressure), and any vertical coordinate in a unit of pressure (dbar, Pa, bar, psi, ...) is
        one: each level's depth is then the library's depth_from_pressure of its pressure,
        salinity and temperature, so that the result's pressure is the measured one. Each is decoded by its attributes where xarray has
        not decoded them (open a file with mask_and_scale=False to take pycnova-batch's numbers bit
        for bit). A height (positive "up", or standard_name height) is negated; a depth whose
        values are all at or below 0 and whose direction no attribute gives is refused; a depth
        above -5 m is missing; casts whose depths decrease are computed deepest last, and a cast
        whose depths neither increase nor decrease is refused. Of X and X_ADJUSTED in a profiling
        float's file (one with DATA_MODE), X is chosen, and each cast takes X_ADJUSTED where its
        data mode is A or D, as pycnova-batch does. A ragged array (each input along its own sample
        dimension with its own row size, as the World Ocean Database writes casts, or one row size
        for all) is computed in memory, cast by cast, along depth's sample dimension.
    qc : bool or iterable of numbers, optional
        A profiling float's flags (X_QC, X_ADJUSTED_QC): True (the default) accepts 1 and 2, False
        every value, or the flags accepted; a value flagged otherwise is missing. The *_WODflag
        flags of a ragged array of one row size per variable: True accepts 0.

    Returns
    -------
    xarray.Dataset
        density, pressure, reference_density, specific_volume_anomaly and geopotential_anomaly, each
        with units and a long name (a CF standard name where CF has one); with reference_depth,
        geopotential_anomaly names it and records it in its attribute reference_depth. On Dask
        arrays the result is lazy, chunked as the input along the other dimensions; the levels are
        taken as one chunk.
    """
    if isinstance(data, xarray.Dataset) and pressure is None:
        names, dims, choice = _choice(data, variables)
        if choice["ragged"] is not None:
            pycnova.profile(np.zeros(1), np.zeros(1), np.zeros(1), reference_depth=reference_depth, skipna=skipna,
                            reference_pressure=reference_pressure)
            return _ragged_profile(data, names, dims, choice, level_dim=level_dim, reference_depth=reference_depth,
                                   reference_pressure=reference_pressure, skipna=skipna, range_check=range_check,
                                   qc=qc)
    return _profile(data, salinity, temperature, level_dim=level_dim, reference_depth=reference_depth,
                    skipna=skipna, variables=variables, reference_pressure=reference_pressure,
                    range_check=range_check, qc=qc, pressure=pressure)[0]


def _profile(data, salinity=None, temperature=None, *, level_dim=None, reference_depth=None, skipna=True,
             variables=None, reference_pressure=None, range_check=None, qc=True, pressure=None):
    """profile()'s Dataset, with the depth, salinity and temperature it is computed from (decoded,
    the levels one chunk), their dimension of the levels and the options of _block."""
    # The same checks as pycnova.profile's, before any Dask graph is built.
    pycnova.profile(np.zeros(1), np.zeros(1), np.zeros(1), reference_depth=reference_depth, skipna=skipna,
                    reference_pressure=reference_pressure)
    if qc is not True and qc is not False:
        qc = [float(f) for f in qc]
    if pressure is not None:
        if data is not None:
            raise TypeError("profile() takes depth or pressure, not both")
        if not isinstance(pressure, xarray.DataArray):
            raise TypeError(f"pressure must be an xarray DataArray, not {type(pressure).__name__}")
        data = pressure
    (z, s, t), direction_given, pascals = _arrays(data, (salinity, temperature), pycnova.SAMPLE, variables, qc)
    if pressure is not None:
        pascals = _pycnova.PASCALS_PER_DECIBAR
    if level_dim is None:
        if z.ndim != 1:
            raise ValueError(f"level_dim is needed: depth has the dimensions {z.dims}")
        level_dim = z.dims[0]
    for name, value in zip(pycnova.SAMPLE, (z, s, t)):
        if level_dim not in value.dims:
            raise ValueError(f"{name} has no dimension {level_dim!r} (its dimensions: {value.dims})")
        _utilities.require_real(name, value, value)
    if range_check if range_check is not None else isinstance(data, xarray.Dataset):
        s, t = _in_range(z, s, t)
    casts = int(np.prod([size for d, size in {**s.sizes, **t.sizes}.items() if d not in z.dims]))
    z, sort = _vertical(z, level_dim, direction_given, casts, pascals)
    if pascals:  # each level's depth from its pressure, ordered as the pressures are
        z = _pressure_depths(z, s, t, pascals)
    # The levels of a cast are computed together: one chunk along them.
    z, s, t = (v.chunk({level_dim: -1}) if v.chunks is not None else v for v in (z, s, t))
    options = {"reference_depth": reference_depth, "skipna": bool(skipna), "sort": sort,
               "reference_pressure": reference_pressure}
    results = xarray.apply_ufunc(
        _block, z, s, t,
        input_core_dims=[[level_dim]] * 3,
        output_core_dims=[[level_dim]] * len(OUTPUT_ATTRS),
        kwargs=options,
        # Dask arrays go to pycnova.profile's own lazy path, which hands the kernel each chunk as
        # read; the sorting block works on numpy blocks.
        dask="parallelized" if sort else "allowed",
        output_dtypes=[np.float64] * len(OUTPUT_ATTRS),
        keep_attrs="drop",
    )
    out = xarray.Dataset()
    for (name, attrs), result in zip(OUTPUT_ATTRS.items(), results):
        result.attrs.update(_result_attrs(name, attrs, reference_depth, reference_pressure))
        out[name] = result.transpose(*_order(result.dims, z, s, t))
    # apply_ufunc drops the coordinates' attributes with the inputs': the coordinates keep theirs
    # (the units by which grid_velocity finds latitude and longitude, and what to_netcdf writes).
    for name in out.coords:
        given = next((v.coords[name] for v in (z, s, t) if name in v.coords), None)
        if given is not None:
            out.coords[name].attrs.update(given.attrs)
    # A profiling float's casts: every variable along the cast dimension and not over the levels
    # (platform, cycle, direction, time, position), as pycnova-batch carries it into its result.
    if isinstance(data, xarray.Dataset) and _pycnova.CF_DATA_MODE in data.variables:
        cast = data[_pycnova.CF_DATA_MODE].dims[0]
        for name, v in data.variables.items():
            if v.dims and v.dims[0] == cast and level_dim not in v.dims and name not in out.variables:
                out.coords[name] = v
    return out, (z, s, t), level_dim, options


def _order(dims, *inputs):
    """The result's dimensions in the order the inputs have them (apply_ufunc puts the levels last)."""
    order = []
    for value in sorted(inputs, key=lambda v: -v.ndim):
        for d in value.dims:
            if d not in order:
                order.append(d)
    return [d for d in order if d in dims]


# ---- geostrophic velocity along a station dimension ---------------------------------------------------

# The CF standard names by which geostrophic_velocity() finds the positions in a Dataset, and the
# units a result gives them: the library's, as pycnova-batch has them.
POSITION_STANDARD_NAMES = {name: attrs["standard_name"] for name, attrs in _pycnova.CF_POSITIONS.items()}
POSITION_UNITS = {name: attrs["units"] for name, attrs in _pycnova.CF_POSITIONS.items()}
# The axis letter and the units (trimmed, in lower case) by which grid_velocity() finds a grid's
# axes beside the standard names: the library's, as pycnova-batch finds them.
POSITION_AXES = {name: dict(found) for name, found in _pycnova.CF_POSITION_AXES.items()}

# The variables of a section's result, in the order of pycnova.Section, with their attributes.
SECTION_ATTRS = {
    "velocity": {"units": "m s-1", "long_name": "geostrophic velocity relative to the deepest shared depth",
                 "comment": "positive to the left of the path from the pair's first station to its second"},
    "depth": {"units": "m", "long_name": "depth of the pair's first station", "positive": "down"},
    "geopotential_first": {"units": "m2 s-2",
                           "long_name": "geopotential anomaly of the first station relative to the pair's "
                                        "reference depth"},
    "geopotential_second": {"units": "m2 s-2",
                            "long_name": "geopotential anomaly of the second station relative to the pair's "
                                         "reference depth"},
    "reference_depth": {"units": "m", "long_name": "deepest depth the pair shares, where velocity is 0"},
    "mid_lat": {"units": POSITION_UNITS["latitude"], "long_name": "latitude of the pair's mid-position"},
    "mid_lon": {"units": POSITION_UNITS["longitude"], "long_name": "longitude of the pair's mid-position"},
    "distance": {"units": "m", "long_name": "great-circle distance between the pair's stations"},
    "along": {"units": "m", "long_name": "distance along the section to the pair's mid-position"},
    "coriolis": {"units": "s-1", "long_name": "Coriolis parameter at the pair's mid-latitude"},
}
PAIR_DIM = "pair"


def _section_block(z, s, t, lat, lon):
    """apply_ufunc's kernel: numpy blocks with (station, level) or (station,) last, any dimensions
    before them for sections at other times or places."""
    # A masked block's masked values are NaN, as pycnova.geostrophic_velocity takes them.
    (z, s, t, lat, lon), _ = _utilities.arguments((*pycnova.SAMPLE, "latitude", "longitude"), (z, s, t, lat, lon))
    lead = np.broadcast_shapes(z.shape[:-2], s.shape[:-2], t.shape[:-2], lat.shape[:-1], lon.shape[:-1])
    z, s, t = (np.broadcast_to(a, lead + a.shape[-2:]) for a in (z, s, t))
    lat, lon = (np.broadcast_to(a, lead + a.shape[-1:]) for a in (lat, lon))
    pairs, levels = s.shape[-2] - 1, s.shape[-1]
    out = [np.empty(lead + (pairs, levels)) for _ in range(4)] + [np.empty(lead + (pairs,)) for _ in range(6)]
    for index in np.ndindex(*lead):
        result = pycnova.geostrophic_velocity(z[index], s[index], t[index], lat[index], lon[index])
        for array, value in zip(out, result):
            array[index] = value
    return tuple(out)


def geostrophic_velocity(data: Union[xarray.Dataset, xarray.DataArray], salinity: Optional[xarray.DataArray] = None,
                         temperature: Optional[xarray.DataArray] = None, latitude: Optional[xarray.DataArray] = None,
                         longitude: Optional[xarray.DataArray] = None, *, station_dim: str, level_dim: str,
                         variables: Optional[Mapping[str, str]] = None) -> xarray.Dataset:
    """The geostrophic velocity between adjacent stations along `station_dim`.

    Parameters
    ----------
    data : xarray.Dataset or xarray.DataArray
        A Dataset holding depth, salinity, temperature, latitude and longitude (found by `variables`,
        else by their CF standard names, else by those names or z, s, t, lat, lon), or the depth
        DataArray with the other four. Depth may lack `station_dim` (one grid for every station).
    salinity, temperature, latitude, longitude : xarray.DataArray, optional
        With a depth DataArray, the other inputs of pycnova.geostrophic_velocity.
    station_dim, level_dim : str
        The dimensions of the stations and of the levels.
    variables : mapping, optional
        The Dataset's variable names, by the keys "depth", "salinity", "temperature", "latitude" and
        "longitude".

    Returns
    -------
    xarray.Dataset
        The dimension "pair" (stations - 1) in place of the stations: velocity, depth and the two
        geopotential anomalies over (pair, level_dim), reference_depth, mid_lat, mid_lon, distance,
        along and coriolis over pair, each with units and a long name; any other dimensions (times,
        sections) stay, each a section of its own. The values are pycnova.geostrophic_velocity's
        bits. On Dask arrays the result is lazy; a section's stations and levels are taken as one
        chunk, the other dimensions keep their chunks.
    """
    (z, s, t, lat, lon), _, pascals = _arrays(data, (salinity, temperature, latitude, longitude),
                                              (*pycnova.SAMPLE, *POSITION_STANDARD_NAMES), variables)
    if pascals:
        z = _pressure_depths(z, s, t, pascals)
    for name, value in (("salinity", s), ("temperature", t)):
        for dim in (station_dim, level_dim):
            if dim not in value.dims:
                raise ValueError(f"{name} has no dimension {dim!r} (its dimensions: {value.dims})")
    for name, value in (("latitude", lat), ("longitude", lon)):
        if station_dim not in value.dims or level_dim in value.dims:
            raise ValueError(f"{name} must have the dimension {station_dim!r} and not {level_dim!r}")
    if level_dim not in z.dims:
        raise ValueError(f"depth has no dimension {level_dim!r} (its dimensions: {z.dims})")
    if station_dim not in z.dims:
        z = z.expand_dims({station_dim: s.sizes[station_dim]}, axis=0)
    stations = s.sizes[station_dim]
    inputs = [v.chunk({d: -1 for d in (station_dim, level_dim) if d in v.dims}) if v.chunks is not None else v
              for v in (z, s, t, lat, lon)]
    results = xarray.apply_ufunc(
        _section_block, *inputs,
        input_core_dims=[[station_dim, level_dim]] * 3 + [[station_dim]] * 2,
        output_core_dims=[[PAIR_DIM, level_dim]] * 4 + [[PAIR_DIM]] * 6,
        dask="parallelized",
        output_dtypes=[np.float64] * len(SECTION_ATTRS),
        dask_gufunc_kwargs={"output_sizes": {PAIR_DIM: max(stations - 1, 0)}},
        keep_attrs="drop",
    )
    out = xarray.Dataset()
    for (name, attrs), result in zip(SECTION_ATTRS.items(), results):
        result.attrs.update(attrs)
        out[name] = result
    return out.assign_coords({PAIR_DIM: np.arange(max(stations - 1, 0))})


# ---- geostrophic velocity on a grid ---------------------------------------------------------------

GRID_ATTRS = {name: dict(attrs) for name, attrs in _pycnova.CF_VELOCITIES.items()}
# The names a grid's dimension may have, when no coordinate on it has the standard name.
GRID_DIM_NAMES = {"latitude": ("lat", "latitude", "y"), "longitude": ("lon", "longitude", "x")}


def _grid_dim(da, key, given):
    """The dimension of latitude or longitude: given, else the one whose coordinate the library's rule
    takes for it (the standard name, the axis letter or one of the units of `key`, as pycnova-batch
    finds it), else one of the usual names; a projected coordinate (projection_y_coordinate, or an
    axis letter in km) is no latitude, and a grid of one is refused as pycnova-batch refuses it."""
    if given is not None:
        if given not in da.dims:
            raise ValueError(f"the anomaly has no dimension {given!r} (its dimensions: {da.dims})")
        return given
    projected = {}
    for dim in da.dims:
        if dim not in da.coords:
            continue
        coordinate = da[dim].variable
        described = (str(dim), _type_code(coordinate.dtype), [0], [_attribute(k, v) for k, v in coordinate.attrs.items()])
        kind, words = _pycnova.cf_axis_kind(described, 1)
        if kind == key:
            return dim
        if kind == "projected":
            projected[dim] = words
    for name in GRID_DIM_NAMES[key]:
        if name in da.dims and name not in projected:
            return name
    if projected:
        raise ValueError("grid_velocity needs a grid over latitude and longitude (coordinates in degrees_north and "
                         f"degrees_east): {next(iter(projected.values()))}")
    short = key[:3]
    raise ValueError(f"no {key} dimension in {da.dims}: give {short}_dim=, or a coordinate with standard_name "
                     f"{key!r}")


def grid_velocity(data: Union[xarray.Dataset, xarray.DataArray], *, lat_dim: Optional[str] = None,
                  lon_dim: Optional[str] = None, wrap: bool = True, equator: str = "f-plane") -> xarray.Dataset:
    """The geostrophic velocity of every level of a gridded anomaly, as pycnova.grid_velocity.

    Parameters
    ----------
    data : xarray.Dataset or xarray.DataArray
        The geopotential anomaly [m2/s2] over latitude and longitude (and any other dimensions), or
        a Dataset holding it as geopotential_anomaly, such as pycnova.xarray.profile returns.
    lat_dim, lon_dim : str, optional
        The dimensions of latitude and longitude, with their coordinates in degrees; found as
        pycnova-batch finds them, by the coordinates' standard names, axis letters (Y, X) or units
        (degrees_north, degree_north, degrees_N, degree_N and the east forms), else by the names
        lat/latitude/y and lon/longitude/x.
    wrap : bool, optional
        Whether a grid that closes evenly around the sphere is wrapped (True by default).
    equator : str, optional
        "f-plane" (the default) or "beta", as for pycnova.grid_velocity.

    Returns
    -------
    xarray.Dataset
        u and v [m/s] with the anomaly's dimensions and coordinates, units and long names, and the
        reference depth where the anomaly records one. On Dask arrays the result is lazy: each chunk
        spans the longitudes and is computed with one row of latitude from each neighbour.
    """
    anomaly = data["geopotential_anomaly"] if isinstance(data, xarray.Dataset) else data
    if not isinstance(anomaly, xarray.DataArray):
        raise TypeError(f"grid_velocity takes a DataArray or a Dataset, not {type(data).__name__}")
    lat_dim, lon_dim = _grid_dim(anomaly, "latitude", lat_dim), _grid_dim(anomaly, "longitude", lon_dim)
    for dim in (lat_dim, lon_dim):
        if dim not in anomaly.coords:
            raise ValueError(f"the dimension {dim!r} has no coordinate: its values in degrees are needed")
    axes = (anomaly.dims.index(lat_dim), anomaly.dims.index(lon_dim))
    u, v = pycnova.grid_velocity(anomaly.data, anomaly[lat_dim].values, anomaly[lon_dim].values,
                                 lat_axis=axes[0], lon_axis=axes[1], wrap=wrap, equator=equator)
    out = xarray.Dataset(coords=anomaly.coords)
    for name, values in (("u", u), ("v", v)):
        attrs = dict(GRID_ATTRS[name])
        if "reference_depth" in anomaly.attrs:
            attrs["reference_depth"] = anomaly.attrs["reference_depth"]
        out[name] = xarray.DataArray(values, dims=anomaly.dims, coords=anomaly.coords, attrs=attrs)
    return out


def profile_to_zarr(data: Union[xarray.Dataset, xarray.DataArray], store, salinity: Optional[xarray.DataArray] = None,
                    temperature: Optional[xarray.DataArray] = None, *, mode: str = "w-",
                    consolidated: Optional[bool] = None, compute: bool = True, **options) -> object:
    """profile(data, salinity, temperature, **options).to_zarr(store, mode=mode), the same store bit
    for bit, written one task a chunk on Dask arrays: each task computes its chunk's five results
    and writes them to the store itself, so that a worker holds one chunk's results at a time and
    none is sent to another worker. `options` are profile()'s keywords; `mode` and `consolidated`
    are to_zarr's. With compute=False, a Delayed that writes the results (the store's metadata and
    coordinates are written at once, as to_zarr writes them)."""
    from pycnova import _storing
    result, inputs, level_dim, kernel_options = _profile(data, salinity, temperature, **options)
    return _storing.to_zarr(result, inputs, level_dim, _block, kernel_options, store, mode, consolidated, compute)

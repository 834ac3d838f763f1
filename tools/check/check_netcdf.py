#!/usr/bin/python3
"""An independent check of pycnova-batch's NetCDF results against their inputs.

It reads the input with python3-netcdf4 (its own unpacking and masking turned off: the stored values
are unpacked and tested for missing values here, as the NetCDF User Guide says), recomputes a sample
of columns with tools/check/check_results.py's equation of state and trapezoid rule, and compares every
quantity of every level of those columns with the result, bit for bit; a missing value must be the
result's _FillValue.

  check_netcdf.py INPUT RESULT [--var depth=NAME,salinity=NAME,temperature=NAME]
                  [--reference-depth METRES] [--sample N] [--qc LIST | --no-qc] [--no-range-check]

Layouts: grids (salinity and temperature over a depth dimension and any others), contiguous ragged
arrays of profiles (a row size with sample_dimension) and incomplete multidimensional arrays (depth
over the data's dimensions, the levels last), and ragged arrays of one row size per variable (each
of depth, salinity and temperature along its own sample dimension, a cast's values of salinity and
temperature those of its first levels of depth, its NAME_WODflag flags and a cast's
NAME_WODprofileflag accepted where 0, or as --qc lists, or all with --no-qc; the result along
depth's dimension). The vertical coordinate is a
depth, or where none is a sea pressure (standard_name sea_water_pressure, or PRES, pressure) whose
levels' depths are check_results.depth_of_pressure's. A height (positive "up", or standard_name height or
altitude without positive) is negated, a depth above -5 m is missing, and a column whose depths
decrease is computed deepest last. A salinity outside 2-41 or a temperature outside -2.5-40 is
missing (but with --no-range-check); a profiling float's casts (DATA_MODE) take X_ADJUSTED where
the mode is A or D, and a value whose X_QC (X_ADJUSTED_QC) flag is not 1 or 2 (--qc) is missing,
or, where the flags (X_QC, or the ancillary variable) give flag_meanings, not one of a good meaning.
Status 0 when every sampled column agrees.
"""
import argparse
import math
import sys
from pathlib import Path

import numpy as np
import netCDF4

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_results  # noqa: E402  the equation of state and the profile, written out again

QUANTITIES = ["density", "pressure", "reference_density", "specific_volume_anomaly", "geopotential_anomaly"]
METRES = {"m", "meter", "meters", "metre", "metres"}
HEIGHTS = {"height", "altitude"}  # standard names of a vertical coordinate that points up
SHALLOWEST = -5.0  # the shallowest depth taken [m]
SHALLOWEST_PRESSURE = -5.0  # the lowest pressure taken [dbar]
# A vertical coordinate of sea pressure: its standard names, its names, and Pa per unit.
PRESSURE_STANDARD_NAMES = ("sea_water_pressure", "sea_water_pressure_due_to_sea_water")
PRESSURE_NAMES = ("PRES", "pressure")
PASCALS = {"dbar": 1e4, "decibar": 1e4, "decibars": 1e4, "db": 1e4, "dbars": 1e4, "bar": 1e5, "bars": 1e5,
           "Pa": 1.0, "pascal": 1.0, "pascals": 1.0, "hPa": 100.0, "mbar": 100.0, "kPa": 1e3, "MPa": 1e6,
           "psi": 6894.757293168361}
DEFAULT_FILL = {"i2": -32767, "u2": 65535, "i4": -2147483647, "u4": 4294967295, "f4": float(np.float32(9.9692099683868690e36)),
                "f8": 9.9692099683868690e36, "i8": -9223372036854775806, "u8": 18446744073709551614}


def attr(var, name, default=None):
    return var.getncattr(name) if name in var.ncattrs() else default


def numbers(value):
    return [] if value is None else [float(x) for x in np.atleast_1d(value)]


def to_numbers(var, raw):
    """The stored values `raw` of `var` as float64, NaN where missing, unpacked."""
    kind = var.dtype.str[1:]
    x = np.asarray(raw).astype(np.float64)
    wrap = 0.0
    if str(attr(var, "_Unsigned", "")).lower() == "true" and kind in ("i1", "i2", "i4"):
        wrap = float(2 ** (8 * int(kind[1])))

    def stored(values):
        return [v + wrap if wrap and v < 0 else v for v in values]

    if wrap:
        x = np.where(x < 0, x + wrap, x)
    fill = stored(numbers(attr(var, "_FillValue")))
    missing = list(fill) if fill else ([float(DEFAULT_FILL[kind])] if kind in DEFAULT_FILL else [])
    missing += stored(numbers(attr(var, "missing_value")))
    bad = np.isnan(x)
    for m in missing:
        bad |= x == m
    vrange, vmin, vmax = (stored(numbers(attr(var, n))) for n in ("valid_range", "valid_min", "valid_max"))
    if len(vrange) == 2:
        bad |= (x < vrange[0]) | (x > vrange[1])
    elif vmin or vmax:
        if vmin:
            bad |= x < vmin[0]
        if vmax:
            bad |= x > vmax[0]
    elif fill and fill[0] > 0:
        bad |= x >= fill[0]
    elif fill and fill[0] < 0:
        bad |= x <= fill[0]
    if "scale_factor" in var.ncattrs():
        x = x * float(numbers(attr(var, "scale_factor"))[0])
    if "add_offset" in var.ncattrs():
        x = x + float(numbers(attr(var, "add_offset"))[0])
    return np.where(bad, np.nan, x)


def find(ds, key, named, test):
    if named:
        return ds.variables[named]
    found = [v for v in ds.variables.values() if test(v)]
    if "DATA_MODE" in ds.variables and len(found) == 2:  # a float's X and X_ADJUSTED: X, by its data mode
        found = [v for v in found if v.name + "_ADJUSTED" in [w.name for w in found]] or found
    if key == "salinity":
        practical = [v for v in found if attr(v, "standard_name") == "sea_water_practical_salinity"]
        found = practical if len(practical) == 1 else found
    if len(found) != 1:
        raise SystemExit(f"check_netcdf: {len(found)} candidates for {key}: name it with --var")
    return found[0]


def by_variable(ds, variables, values, accepted):
    """The casts of a ragged array of one row size per variable: each input's values of a cast at
    its first levels of depth, NaN past them and where a flag is not in `accepted` (None: all)."""
    aligned = []
    counts = None
    for v, x in zip(variables, values):
        rows = next(r for r in ds.variables.values() if attr(r, "sample_dimension") == v.dimensions[0])
        sizes = np.asarray(rows[:], dtype=np.int64)
        flag_name = v.name + "_WODflag"
        if accepted is not None and flag_name in ds.variables:
            flags = np.asarray(ds.variables[flag_name][:], dtype=np.float64)
            x = np.where(np.isin(flags, accepted), x, np.nan)
        starts = np.cumsum(sizes) - sizes
        cast_values = [x[a:a + n] for a, n in zip(starts, sizes)]
        whole_name = v.name + "_WODprofileflag"
        if accepted is not None and whole_name in ds.variables:  # a cast's whole profile flagged
            whole = np.asarray(ds.variables[whole_name][:], dtype=np.float64)
            cast_values = [c if f in accepted else np.full(len(c), np.nan) for c, f in zip(cast_values, whole)]
        aligned.append(cast_values)
        if counts is None:
            counts = sizes
    out, first = [], 0
    for cast, n in enumerate(counts):
        zc = aligned[0][cast]
        sc, tc = (np.concatenate([a[cast], np.full(n - len(a[cast]), np.nan)]) for a in aligned[1:])
        out.append((slice(first, first + n), (zc, sc, tc)))
        first += n
    return out


GOOD_MEANINGS = {"good", "probably_good", "pass", "passed", "accepted"}


def flag_variable(ds, var):
    """The flags of `var`: X_QC, else the first of its ancillary_variables with flag_values and
    flag_meanings; and the flags their meanings accept (None: a float's 1 and 2)."""
    named = [var.name + "_QC"] if var.name + "_QC" in ds.variables else \
        [n for n in str(attr(var, "ancillary_variables", "")).split()
         if n in ds.variables and "flag_values" in ds.variables[n].ncattrs() and attr(ds.variables[n], "flag_meanings")]
    if not named:
        return None, None
    f = ds.variables[named[0]]
    if "flag_values" not in f.ncattrs() or not attr(f, "flag_meanings"):
        return f, None
    words = str(attr(f, "flag_meanings")).split()
    values = numbers(attr(f, "flag_values"))
    good = [v for v, w in zip(values, words) if len(values) == len(words)
            and any(w.lower() in (g, g + "_data", g + "_value") for g in GOOD_MEANINGS)]
    return f, good


def flags_of(ds, name, shape):
    """The flags of variable `name`: characters their digits, numbers as decoded; NaN where none or no variable."""
    if name not in ds.variables:
        return np.full(shape, np.nan)
    v = ds.variables[name]
    v.set_auto_maskandscale(False)
    if v.dtype.kind in "iuf":
        return to_numbers(v, v[:])
    chars = np.asarray(v[:]).astype("S1")
    digits = np.array([[int(c) if c.isdigit() else -1 for c in row.tobytes().decode("latin-1")]
                       for row in chars.reshape(-1, chars.shape[-1])]).reshape(chars.shape)
    return np.where(digits < 0, np.nan, digits).astype(np.float64)


def quality(ds, var, values, cast_axis, rules, casts=True):
    """A float's values of `var`: adjusted where the cast's DATA_MODE is A or D, and missing where
    the flag of the values taken is not accepted; without DATA_MODE (or `casts`: a depth over the
    levels alone), its flags alone."""
    use = np.zeros(values.shape, bool)
    casts = casts and "DATA_MODE" in ds.variables
    if casts:
        mode = np.array([c.decode("latin-1") if isinstance(c, bytes) else str(c)
                         for c in np.asarray(ds.variables["DATA_MODE"][:]).astype("S1")])
        use = np.isin(mode, ["A", "D"])
        shape = [1] * values.ndim
        shape[cast_axis] = use.size
        use = use.reshape(shape)
    f, good = flag_variable(ds, var)
    flags = flags_of(ds, f.name, values.shape) if f is not None else np.full(values.shape, np.nan)
    accepted = rules["accepted"] if rules["given"] or good is None else good
    adjusted = ds.variables.get(var.name + "_ADJUSTED")
    if casts and adjusted is not None and adjusted.dimensions == var.dimensions:
        adjusted.set_auto_maskandscale(False)
        values = np.where(use, to_numbers(adjusted, adjusted[:]), values)
        flags = np.where(use, flags_of(ds, adjusted.name + "_QC", values.shape), flags)
    if rules["qc"]:
        bad = ~np.isnan(flags) & ~np.isin(flags, accepted)
        values = np.where(bad, np.nan, values)
    return values


def columns(ds, names, accepted=(0.0,), rules=None):
    """(z, s, t) of every column as a generator of (key, index lists) and a reader of one column."""
    s = find(ds, "salinity", names.get("salinity"),
             lambda v: attr(v, "standard_name") in ("sea_water_practical_salinity", "sea_water_salinity"))
    t = find(ds, "temperature", names.get("temperature"), lambda v: attr(v, "standard_name") == "sea_water_temperature")
    def fits(v):
        return (v.dimensions == s.dimensions or (len(v.dimensions) == 1 and v.dimensions[0] in s.dimensions)
                or (s.dimensions != t.dimensions and len(v.dimensions) == 1))

    def is_depth(v):
        return attr(v, "standard_name") == "depth" or str(attr(v, "positive", "")).lower() in ("up", "down")

    if names.get("depth") or any(is_depth(v) and fits(v) for v in ds.variables.values()):
        z = find(ds, "depth", names.get("depth"), lambda v: is_depth(v) and fits(v))
    else:  # a sea pressure
        by_name = [ds.variables[n] for n in PRESSURE_NAMES if n in ds.variables and fits(ds.variables[n])]
        z = find(ds, "depth", by_name[0].name if by_name else None,
                 lambda v: attr(v, "standard_name") in PRESSURE_STANDARD_NAMES and fits(v))
    units = str(attr(z, "units", "m")).strip()
    pascals = PASCALS.get(units, PASCALS.get(units.lower()))
    assert pascals or units.lower() in METRES, units
    positive = str(attr(z, "positive", "")).strip().lower()
    up = not pascals and (positive == "up" or (not positive and str(attr(z, "standard_name", "")).strip() in HEIGHTS))
    for v in (s, t, z):
        v.set_auto_maskandscale(False)
    S, T, Z = to_numbers(s, s[:]), to_numbers(t, t[:]), to_numbers(z, z[:])
    rules = rules or {"qc": True, "accepted": [1.0, 2.0], "given": False, "range": True}
    ragged = [v for v in ds.variables.values() if len(s.dimensions) == 1
              and attr(v, "sample_dimension") == s.dimensions[0]]
    # A grid's flags (a ragged array's are those of one row size per variable, below), a depth over
    # the levels alone by its own flags.
    if s.dimensions == t.dimensions and not ragged and ("DATA_MODE" in ds.variables or
                                                         any(flag_variable(ds, v)[0] for v in (s, t, z))):
        cast_axis = s.dimensions.index(ds.variables["DATA_MODE"].dimensions[0]) if "DATA_MODE" in ds.variables else 0
        S, T = quality(ds, s, S, cast_axis, rules), quality(ds, t, T, cast_axis, rules)
        Z = quality(ds, z, Z, cast_axis, rules, casts=z.dimensions == s.dimensions)
    if rules["range"]:  # the global range of salinity and temperature
        S = np.where((S < 2.0) | (S > 41.0), np.nan, S)
        T = np.where((T < -2.5) | (T > 40.0), np.nan, T)
    if up:
        Z = 0.0 - Z
    if s.dimensions != t.dimensions:  # one row size per variable, by depth
        Z = np.where(Z < SHALLOWEST, np.nan, Z)  # above the surface: missing
        return by_variable(ds, (z, s, t), (Z, S, T), accepted), "ragged"
    if pascals:  # above the surface: missing; then each level's depth from its pressure
        Z = np.where(Z * pascals / 1e4 < SHALLOWEST_PRESSURE, np.nan, Z * pascals)
        shape = list(Z.shape) + [1] * (S.ndim - Z.ndim)
        if Z.ndim == 1 and S.ndim > 1 and Z.shape != S.shape:
            shape = [1] * S.ndim
            shape[s.dimensions.index(z.dimensions[0])] = Z.size
        P = np.broadcast_to(Z.reshape(shape), S.shape)
        Z = np.vectorize(check_results.depth_of_pressure, otypes=[np.float64])(P, S, T)
    else:
        Z = np.where(Z < SHALLOWEST, np.nan, Z)  # above the surface: missing
    if ragged:
        ends = np.cumsum(np.asarray(ragged[0][:], dtype=np.int64))
        starts = ends - np.asarray(ragged[0][:], dtype=np.int64)
        return [(slice(a, b), (Z[a:b], S[a:b], T[a:b])) for a, b in zip(starts, ends)], "ragged"
    if Z.shape == S.shape and (S.ndim > 1 or pascals):
        axis = S.ndim - 1 if not pascals or len(z.dimensions) == S.ndim else s.dimensions.index(z.dimensions[0])
        Zf = Z
    else:
        axis = s.dimensions.index(z.dimensions[0])
        shape = [1] * S.ndim
        shape[axis] = S.shape[axis]
        Zf = np.broadcast_to(Z.reshape(shape), S.shape)
    Sm, Tm, Zm = (np.moveaxis(a, axis, -1) for a in (S, T, Zf))
    out = []
    for index in np.ndindex(Sm.shape[:-1]):
        out.append(((index, axis), (Zm[index], Sm[index], Tm[index])))
    return out, "grid"


def expected(z, s, t, reference):
    """The five quantities of one column by the rule of valid levels, NaN where missing; a column
    whose depths decrease is computed deepest last and given back in its own order."""
    depths = [float(x) for x in z if not math.isnan(x)]
    down = len(depths) > 1 and depths[1] < depths[0]
    order = range(len(z) - 1, -1, -1) if down else range(len(z))
    levels = [(float(z[i]), float(s[i]), float(t[i])) for i in order]
    quantities = check_results.valid_quantities(levels, skip_missing=True, reference_depth=reference)
    return [list(reversed(q)) for q in quantities] if down else quantities


def result_column(result, key, layout):
    got = []
    for q in QUANTITIES:
        v = result.variables[q]
        v.set_auto_maskandscale(False)
        if layout == "ragged":
            values = v[key]
        else:
            index, axis = key
            full = list(index)
            full.insert(axis, slice(None))
            values = v[tuple(full)]
        fill = float(attr(v, "_FillValue"))
        got.append([math.nan if x == fill else float(x) for x in np.asarray(values, dtype=np.float64)])
    return got


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("input")
    p.add_argument("result")
    p.add_argument("--var", action="append", default=[])
    p.add_argument("--reference-depth", type=float)
    p.add_argument("--sample", type=int, default=500, help="columns checked at most, spread evenly")
    p.add_argument("--qc", help="the flags accepted, by commas (default 0 for *_WODflag, 1,2 for a float's *_QC)")
    p.add_argument("--no-qc", action="store_true", help="every flag accepted")
    p.add_argument("--no-range-check", action="store_true")
    a = p.parse_args(argv)
    accepted = None if a.no_qc else [float(x) for x in a.qc.split(",")] if a.qc else [0.0]
    names = dict(item.split("=", 1) for text in a.var for item in text.split(","))
    rules = {"qc": not a.no_qc, "accepted": [float(x) for x in (a.qc or "1,2").split(",")], "given": bool(a.qc),
             "range": not a.no_range_check}
    with netCDF4.Dataset(a.input) as ds, netCDF4.Dataset(a.result) as result:
        cols, layout = columns(ds, names, accepted, rules)
        step = max(1, len(cols) // max(1, a.sample))
        checked, computed, bad = 0, 0, 0
        for key, (z, s, t) in cols[::step]:
            want = expected(z, s, t, a.reference_depth)
            got = result_column(result, key, layout)
            checked += 1
            computed += any(not math.isnan(x) for x in want[0])
            for q, name in enumerate(QUANTITIES):
                for k, (x, y) in enumerate(zip(want[q], got[q])):
                    if not same(x, y):
                        bad += 1
                        if bad <= 10:
                            print(f"check_netcdf: column {key} level {k} {name}: {y!r}, expected {x!r}")
    print(f"check_netcdf: {checked} columns checked ({computed} with valid levels), {bad} values differ")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

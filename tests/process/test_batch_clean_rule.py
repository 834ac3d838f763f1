"""The same levels read from a .cnv file and from a NetCDF profile are cleaned by one rule: the
same levels kept, the same counted out of range and above the surface, whatever the reader."""
import re

import numpy as np
import pytest

from test_batch import batch, run_batch  # noqa: F401  the batch fixture and its runner
from test_batch_cnv import cnv_text, rows_of
import test_batch_netcdf as nctest
from test_batch_netcdf import netcdf_build  # noqa: F401  the fixture that skips without NetCDF

NAN = float("nan")


def write_cnv(path, vertical, levels):
    names = ("prDM" if vertical == "pressure" else "depSM", "t090C", "sal00")
    rows = [tuple("-9.990e-29" if np.isnan(x) else f"{x:.4f}" for x in (z, t, s)) for z, s, t in levels]
    path.write_text(cnv_text(rows, names=names))


def write_netcdf(path, vertical, levels):
    """One profile along obs, as a ragged array of one row size."""
    with nctest.netCDF4.Dataset(path, "w", format="NETCDF4") as ds:
        ds.featureType = "profile"
        ds.createDimension("profile", 1)
        ds.createDimension("obs", len(levels))
        rs = ds.createVariable("row_size", "i4", ("profile",))
        rs.sample_dimension = "obs"
        rs[:] = [len(levels)]
        z = ds.createVariable("z", "f8", ("obs",), fill_value=np.nan)
        if vertical == "pressure":
            z.units, z.standard_name = "dbar", "sea_water_pressure"
        else:
            z.units, z.positive = "m", "down"
        z.axis = "Z"
        z[:] = [level[0] for level in levels]
        for k, (name, standard) in enumerate((("S", "sea_water_salinity"), ("T", "sea_water_temperature")), 1):
            v = ds.createVariable(name, "f8", ("obs",), fill_value=np.nan)
            v.standard_name, v.coordinates = standard, "z"
            v[:] = [level[k] for level in levels]


def counts(stderr):
    """The levels counted out of range and above the surface."""
    text = stderr.decode()
    out = re.search(r", (\d+) levels out of range", text.splitlines()[-1])
    above = re.search(r": (\d+) levels? shallower than -5 m taken as missing", text)
    return int(out.group(1)) if out else 0, int(above.group(1)) if above else 0


def kept_by_cnv(batch, tmp_path, vertical, levels, options):
    write_cnv(tmp_path / "st.cnv", vertical, levels)
    done = run_batch(batch, tmp_path, "st.cnv", *options)
    assert done.returncode == 0, done.stderr
    return [row[3] != "nan" for row in rows_of(tmp_path / "st.out.csv")[1:]], counts(done.stderr)


def kept_by_netcdf(netcdf_build, tmp_path, vertical, levels, options):
    write_netcdf(tmp_path / "st.nc", vertical, levels)
    done = run_batch(netcdf_build, tmp_path, "st.nc", *options)
    assert done.returncode == 0, done.stderr
    with nctest.netCDF4.Dataset(tmp_path / "st.out.nc") as out:
        density = out["density"][:].filled(np.nan)
    return [bool(x) for x in np.isfinite(density)], counts(done.stderr)


# Levels of (depth or pressure, salinity, temperature): a sensor out of the water at -6, one a
# little above the surface at -4, a salinity at the instrument's span limit, a temperature spike, and
# a level without its vertical value whose water is out of range.
SURFACE = [(-6.0, 34.0, 15.0), (-4.0, 34.0, 15.0), (10.0, 34.5, 12.0), (20.0, 1999.0, 11.0),
           (30.0, 35.0, 45.0), (NAN, 1999.0, 10.0), (50.0, 35.0, 9.0)]


@pytest.mark.parametrize("vertical,options,kept,counted", [
    ("depth", (), [False, True, True, False, False, False, True], (3, 1)),
    ("depth", ("--no-range-check",), [False, True, True, True, True, False, True], (0, 1)),
    ("pressure", (), [False, True, True, False, False, False, True], (3, 1)),
    # The order is the pressures': 20 dbar with a salinity of 1999 has a depth of 5 m.
    ("pressure", ("--no-range-check",), [False, True, True, True, True, False, True], (0, 1)),
])
def test_every_reader_keeps_and_counts_the_same_levels(batch, netcdf_build, tmp_path, vertical, options, kept,
                                                        counted):
    assert kept_by_cnv(batch, tmp_path, vertical, SURFACE, options) == (kept, counted)
    assert kept_by_netcdf(netcdf_build, tmp_path, vertical, SURFACE, options) == (kept, counted)


def test_every_reader_judges_the_order_on_the_pressures_as_read(batch, netcdf_build, tmp_path):
    """20 dbar twice, the second without its salinity and so without a depth: refused by both."""
    levels = [(10.0, 34.0, 15.0), (20.0, 34.5, 12.0), (20.0, NAN, 11.0), (30.0, 35.0, 10.0)]
    write_cnv(tmp_path / "st.cnv", "pressure", levels)
    write_netcdf(tmp_path / "st.nc", "pressure", levels)
    cnv = run_batch(batch, tmp_path, "st.cnv")
    assert (cnv.returncode, cnv.stderr.decode().splitlines()[0]) == (
        1, "pycnova-batch: st.cnv: line 14: depth not strictly increasing (pressure 20 after 20); "
           "--downcast keeps the way down of a raw cast")
    netcdf = run_batch(netcdf_build, tmp_path, "st.nc")
    assert (netcdf.returncode, netcdf.stderr.decode().splitlines()[0]) == (
        1, "pycnova-batch: st.nc: the cast at profile 0: pressure z repeats 20 dbar at levels 1 and 2")

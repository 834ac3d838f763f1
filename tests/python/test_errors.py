"""The library's failures as one family of exceptions: each kind a pycnova.Error (and a ValueError)
with the same parts, number, name, text, path, line, column, level, token and detail, its message
as before, and the same after a round trip through pickle, as Dask sends a worker's exceptions."""
import pickle

import numpy as np
import pytest
import xarray as xr

import pycnova
import pycnova.xarray

CNV = (b"# nquan = 3\n# name 0 = depSM: Depth [salt water, m]\n# name 1 = t090C: Temperature [ITS-90, deg C]\n"
       b"# name 2 = sal00: Salinity [PSU]\n*END*\n      0.000    10.0000    35.0000\n"
       b"     10.000    10.0000    35.0O00\n")


def read_cast(tmp_path):
    (tmp_path / "in.dat").write_bytes(b"header\n0 35 10\n10 1..5 10\n")
    pycnova.read(tmp_path / "in.dat", levels=2)


def read_cnv(tmp_path):
    (tmp_path / "st.cnv").write_bytes(CNV)
    pycnova.read_cnv(tmp_path / "st.cnv")


def section(tmp_path):
    z = np.array([0.0, 10.0])
    pycnova.geostrophic_velocity(z, np.full((3, 2), 35.0), np.full((3, 2), 10.0), [10, 11, 11], [0, 1, 1])


def grid(tmp_path):
    pycnova.grid_velocity(np.zeros((3, 2)), [10.0, 11.0, 10.5], [0.0, 1.0])


def dataset(depths):
    """A Dataset of casts over (profile, level) at `depths`."""
    z = np.array(depths, dtype=float)
    return xr.Dataset({"depth": (("profile", "level"), z), "salinity": (("profile", "level"), np.full(z.shape, 35.0)),
                       "temperature": (("profile", "level"), np.full(z.shape, 10.0))})


def dataset_unnamed(tmp_path):
    pycnova.xarray.profile(dataset([[0, 10]]), level_dim="level", variables={"salinity": "salt"})


def dataset_unordered(tmp_path):
    pycnova.xarray.profile(dataset([[0, 10, 20], [0, 50, 50]]), level_dim="level")


def dataset_upward(tmp_path):
    pycnova.xarray.profile(dataset([[0, -10, -20]]), level_dim="level")


@pytest.mark.parametrize("fail, kind, parts, message", [
    (read_cast, pycnova.InputError,
     {"number": 59, "name": "syntax_error", "text": "list-directed I/O syntax error", "line": 3, "column": 4,
      "level": 2, "token": "1..5", "detail": ""},
     "in.dat: list-directed I/O syntax error (error 59) at line 3, column 4, level 2: '1..5'"),
    (read_cnv, pycnova.CnvError,
     {"number": 506, "name": "bad_number", "text": "a value that is not a number", "line": 7, "column": 27,
      "level": 0, "token": "35.0O00", "detail": "column sal00", "fault": "bad_number"},
     "st.cnv: line 7, column 27: a value that is not a number (column sal00), at '35.0O00'"),
    (section, pycnova.GeostrophyError,
     {"number": 523, "name": "same_position", "path": None, "line": 0, "token": "", "pair": 1,
      "kind": "same_position"},
     "pair 1 (stations 1 and 2): the two stations are at the same position, so there is no distance"),
    (grid, pycnova.GridError,
     {"number": 542, "name": "bad_latitude", "path": None, "line": 0, "token": ""},
     "the grid's latitudes are not finite values from -90 to 90 degrees, strictly increasing or decreasing"),
    (dataset_unnamed, pycnova.NoVariableError,
     {"number": 601, "name": "no_variable", "text": "no variable for an input", "path": None, "level": 0,
      "detail": "no variable \"salt\" (variables={'salinity': 'salt'}); variables: depth, salinity, temperature"},
     "no variable \"salt\" (variables={'salinity': 'salt'}); variables: depth, salinity, temperature"),
    (dataset_unordered, pycnova.DatasetError,
     {"number": 604, "name": "depth_repeated", "path": None, "line": 0, "level": 3,
      "detail": "the cast at profile 1: depth depth repeats 50 m at levels 1 and 2"},
     "the cast at profile 1: depth depth repeats 50 m at levels 1 and 2"),
    (dataset_upward, pycnova.DatasetError, {"number": 605, "name": "depth_direction", "level": 0},
     "depth depth: every value is at or below 0 and no attribute positive says whether it is a depth or a height: "
     "give depth the attribute positive (\"down\" or \"up\")"),
])
def test_every_failure_carries_the_same_parts(tmp_path, fail, kind, parts, message):
    with pytest.raises(kind) as raised:
        fail(tmp_path)
    e = raised.value
    assert isinstance(e, pycnova.Error) and isinstance(e, ValueError)
    assert isinstance(e, KeyError) == (kind is pycnova.NoVariableError)  # as a Dataset's missing name is
    assert {name: getattr(e, name) for name in parts} == parts
    assert str(e).endswith(message) and (e.path is None or str(e).startswith(e.path))
    again = pickle.loads(pickle.dumps(e))
    assert type(again) is kind and str(again) == str(e)
    assert {name: getattr(again, name) for name in parts} == parts

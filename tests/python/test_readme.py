"""The README's examples "From Python" run as written, in a fresh directory with their files."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import xarray as xr

import pycnova
from conftest import EXAMPLE, ROOT


def examples():
    """The python blocks of the README's section "From Python"."""
    text = (ROOT / "README.md").read_text()
    section = text.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def run(code, where):
    env = dict(os.environ, MPLBACKEND="Agg",
               PYTHONPATH=os.pathsep.join(filter(None, [str(Path(pycnova.__file__).parents[1]),
                                                        os.environ.get("PYTHONPATH")])))
    done = subprocess.run([sys.executable, "-c", code], cwd=where, env=env, capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()


def test_the_examples_run_as_written(tmp_path, program):
    numpy_example, xarray_example, cluster_example = examples()
    shutil.copyfile(EXAMPLE, tmp_path / "input_example_pycnova.dat")
    run(numpy_example, tmp_path)
    assert (tmp_path / "output_pycnova.dat").read_bytes() == program(EXAMPLE.read_bytes())[1]

    cast = pycnova.read(EXAMPLE)
    shift = np.linspace(-1.0, 1.0, 30)[:, None]
    xr.Dataset({"z": ("level", cast.depth), "s": (("cast", "level"), cast.salinity + 0.0 * shift),
                "t": (("cast", "level"), cast.temperature + shift)}).to_netcdf(tmp_path / "casts.nc")
    run(xarray_example, tmp_path)
    assert xr.open_zarr(tmp_path / "profiles.zarr").density.shape == (30, 98)
    assert (tmp_path / "cast0.png").stat().st_size > 10_000
    assert "Client(" in cluster_example  # it needs a cluster: shown, not run

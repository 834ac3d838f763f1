"""The Python path and pycnova-batch on one NetCDF grid give the same bits: the Levitus climatology
relative to 1000 m, through pycnova.xarray.profile (skipna) and grid_velocity against the batch
program's NetCDF result with --velocities, and the map of tools/plot_map.py drawn from both."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

netCDF4 = pytest.importorskip("netCDF4")
pytest.importorskip("xarray")

ROOT = Path(__file__).resolve().parents[2]
LEVITUS = "/usr/share/ferret-vis/data/levitus_climatology.cdf"
NAMES = {"salinity": "SALT", "temperature": "TEMP", "depth": "ZAXLEVITR"}
sys.path.insert(0, str(ROOT / "tools"))


@pytest.fixture(scope="module")
def batch_result(request, tmp_path_factory):
    if not os.path.exists(LEVITUS):
        pytest.skip("ferret-datasets is not installed")
    batch = Path(request.config.getoption("--binary")).resolve().parent / "pycnova-batch"
    if not batch.exists():
        pytest.skip("no pycnova-batch beside the program")
    out = tmp_path_factory.mktemp("batch")
    done = subprocess.run([str(batch), "--var", "salinity=SALT,temperature=TEMP", "--reference-depth", "1000",
                           "--velocities", "-o", str(out), LEVITUS], capture_output=True, timeout=120)
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 0, done.stderr
    return out / "levitus_climatology.out.nc"


def test_both_paths_describe_the_quantities_alike(batch_result):
    """The batch result's quantities and velocities carry the Python Dataset's names and words (the
    geopotential anomaly's words and the velocities' comment are each path's own)."""
    import plot_map
    result = plot_map.python_path(LEVITUS, 1000.0, NAMES)
    shared = {"units", "long_name", "standard_name", "comment"}
    with netCDF4.Dataset(batch_result) as ds:
        for name in ("density", "pressure", "reference_density", "specific_volume_anomaly", "u", "v"):
            keys = shared - {"comment"} if name in ("u", "v") else shared
            batch = {k: ds.variables[name].getncattr(k) for k in ds.variables[name].ncattrs() if k in keys}
            python = {k: v for k, v in result[name].attrs.items() if k in keys}
            assert batch == python and "units" in batch, name


def test_python_path_is_the_batch_programs_bits(batch_result):
    import plot_map
    result = plot_map.python_path(LEVITUS, 1000.0, NAMES)
    with netCDF4.Dataset(batch_result) as ds:
        for name in ("density", "pressure", "reference_density", "specific_volume_anomaly", "geopotential_anomaly",
                     "u", "v"):
            batch = ds[name][:].filled(np.nan)
            python = result[name].values
            assert batch.shape == python.shape, name
            missing = np.isnan(batch)
            assert np.array_equal(missing, np.isnan(python)), name
            assert np.array_equal(batch[~missing].view(np.uint64), python[~missing].view(np.uint64)), name


def test_map_drawn_from_both_paths(batch_result, tmp_path):
    pytest.importorskip("matplotlib")
    env = dict(os.environ)
    for args, name in (([str(batch_result)], "batch.png"),
                       (["--python", LEVITUS, "--var", "salinity=SALT,temperature=TEMP,depth=ZAXLEVITR"], "python.png")):
        done = subprocess.run([sys.executable, str(ROOT / "tools" / "plot_map.py"), *args, "-o", str(tmp_path / name)],
                              capture_output=True, timeout=120, env=env)
        assert done.returncode == 0, done.stderr
    assert (tmp_path / "batch.png").read_bytes() == (tmp_path / "python.png").read_bytes()

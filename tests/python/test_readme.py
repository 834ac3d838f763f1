"""The examples of the README and of docs/python.md run as written, in a fresh directory with their
files, and the install lines of docs/python.md install the package offline."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
import xarray as xr

import pycnova
from conftest import EXAMPLE, ROOT
from test_cnv import ROWS, cnv

PYTHON_PAGE = ROOT / "docs" / "python.md"


def blocks(path, language):
    """The code blocks of one language in a Markdown file, in their order."""
    return re.findall(rf"```{language}\n(.*?)```", path.read_text(), re.S)


def examples():
    """The python blocks of docs/python.md."""
    return blocks(PYTHON_PAGE, "python")


def run(code, where):
    env = dict(os.environ, MPLBACKEND="Agg",
               PYTHONPATH=os.pathsep.join(filter(None, [str(Path(pycnova.__file__).parents[1]),
                                                        os.environ.get("PYTHONPATH")])))
    done = subprocess.run([sys.executable, "-c", code], cwd=where, env=env, capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode()


def test_the_examples_run_as_written(tmp_path, program):
    numpy_example, xarray_example, cluster_example, cnv_example = examples()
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

    (tmp_path / "cruise").mkdir()
    (tmp_path / "cruise" / "st1.cnv").write_bytes(cnv(ROWS))
    (tmp_path / "cruise" / "st2.cnv").write_bytes(cnv(ROWS[:3], start="Aug 17 2019 18:00:00"))
    run(cnv_example + "\nassert result.density.shape == (2, 4)\n", tmp_path)


def test_the_front_page_examples_run_as_written(tmp_path, request, program):
    """The README's lines for the console program, pycnova-batch and Python, run with the built
    programs in a copy of the files they name: each gives the program's bytes, and the console's
    lines print the table head the README shows."""
    build = Path(request.config.getoption("--binary")).resolve().parent
    if not (build / "pycnova-batch").exists():
        pytest.skip("pycnova-batch is not built beside the program")
    (tmp_path / "build").symlink_to(build)
    shutil.copytree(ROOT / "examples", tmp_path / "examples", ignore=shutil.ignore_patterns("consumer"))
    (tmp_path / "tests" / "data").mkdir(parents=True)
    shutil.copyfile(ROOT / "tests" / "data" / "casts.csv", tmp_path / "tests" / "data" / "casts.csv")
    readme = ROOT / "README.md"
    console, batch = (b for b in blocks(readme, "sh") if "build/pycnova" in b)
    (shown,) = re.findall(r"\n\n```\n(.*?)```", readme.read_text(), re.S)  # the one block of plain text
    expected = program(EXAMPLE.read_bytes())[1]

    done = subprocess.run(["sh", "-ec", console], cwd=tmp_path, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.endswith(shown.encode().replace(b"\n", b"\r\n"))
    assert (tmp_path / "run" / "output_pycnova.dat").read_bytes() == expected

    done = subprocess.run(["sh", "-ec", batch], cwd=tmp_path, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "results" / "examples" / "output_pycnova.dat").read_bytes() == expected
    assert (tmp_path / "results" / "casts.out.csv").read_bytes() == (ROOT / "tests/data/casts.out.csv").read_bytes()

    (code,) = blocks(readme, "python")
    shutil.copyfile(EXAMPLE, tmp_path / "input_example_pycnova.dat")
    run(code, tmp_path)
    assert (tmp_path / "output_pycnova.dat").read_bytes() == expected


def install_lines():
    """The shell lines of the install block of docs/python.md, without their comments."""
    section = PYTHON_PAGE.read_text().split("\n## Installing\n", 1)[1].split("\n## ", 1)[0]
    block = re.search(r"\nInstalling from the source tree.*?```sh\n(.*?)```", section, re.S).group(1)
    return [line.split("  #")[0].strip() for line in block.splitlines() if line.strip()]


def test_the_install_lines_work_offline_as_written(tmp_path):
    source, home = tmp_path / "source", tmp_path / "home"
    source.mkdir()
    for name in ("setup.py", "pyproject.toml", "README.md"):
        shutil.copy2(ROOT / name, source / name)
    for name in ("python", "src/core", "include"):
        shutil.copytree(ROOT / name, source / name, ignore=shutil.ignore_patterns("__pycache__"))
    # Debian's interpreter first, as on a fresh machine; any try at an index meets a closed port.
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "PIP_INDEX_URL": "http://127.0.0.1:9/", "PIP_RETRIES": "0",
           "PIP_TIMEOUT": "2", "PIP_ROOT_USER_ACTION": "ignore", "PIP_DISABLE_PIP_VERSION_CHECK": "1"}
    lines = install_lines()
    assert len(lines) == 2
    for line in lines:
        done = subprocess.run(line, shell=True, cwd=source, env=env, capture_output=True, text=True, timeout=600)
        assert done.returncode == 0, f"{line}\n{done.stderr}"

    # Each installed package computes, with the library's version as its own and its metadata's.
    check = ("import importlib.metadata as m, pycnova; "
             "print(pycnova.__version__, m.version('pycnova'), repr(pycnova.density(1000.0, 35.0, 4.0)))")
    want = [pycnova.__version__, pycnova.__version__, repr(pycnova.density(1000.0, 35.0, 4.0))]
    for python, path in ((home / "venv" / "bin" / "python", None), ("/usr/bin/python3", home / "lib" / "python")):
        done = subprocess.run([str(python), "-c", check], cwd=tmp_path, capture_output=True, text=True, timeout=60,
                              env={**env, **({"PYTHONPATH": str(path)} if path else {})})
        assert done.returncode == 0, done.stderr
        assert done.stdout.split() == want


def test_the_profile_picture_is_drawn_by_the_program_pages_commands(tmp_path, program):
    """The plot line of docs/program.md on the program's result of the example (the line before it
    builds and runs the program, here the built one), the picture written here; its layers'
    specific-volume anomaly is the mean of the library's at their two levels."""
    pytest.importorskip("matplotlib")
    text = (ROOT / "docs" / "program.md").read_text()
    block = next(b for b in blocks(ROOT / "docs" / "program.md", "sh") if "plot_profile.py" in b)
    (line,) = [x for x in block.replace("\\\n", " ").splitlines() if "plot_profile.py" in x]
    assert "run_example.sh" in block and "example-profile.png" in text
    (tmp_path / "run").mkdir()
    (tmp_path / "run" / "output_pycnova.dat").write_bytes(program(EXAMPLE.read_bytes())[1])
    line = line.replace("tools/", f"{ROOT}/tools/").replace("docs/example-profile.png", "profile.png")
    done = subprocess.run(line, shell=True, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, f"{line}\n{done.stderr}"
    assert (tmp_path / "profile.png").read_bytes()[:4] == b"\x89PNG"

    sys.path.insert(0, str(ROOT / "tools" / "plot"))
    import plot_profile
    from result_table import read_table
    table = read_table(tmp_path / "run" / "output_pycnova.dat")
    layers, _ = plot_profile.curves(table)["specific_volume_anomaly"]
    cast = pycnova.read(EXAMPLE)
    delta = pycnova.profile(cast.depth, cast.salinity, cast.temperature).specific_volume_anomaly * 1e8
    # The table's D has three decimals: each layer's mean holds to 0.001 m2/s2 over its pressures.
    rounding = 0.001 / np.diff(table.p) * 1e8
    assert np.all(np.abs(layers[::2] - (delta[1:] + delta[:-1]) / 2) <= rounding)

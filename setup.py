"""Builds the Python package pycnova: the pure-Python layer in python/pycnova and its compiled
module pycnova._pycnova, the bindings in python/_pycnova.cpp compiled together with the library's
sources in src/core. `pip install .` (offline: `pip install --no-build-isolation .`)."""
import re
from glob import glob
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

# Exact arithmetic, as in every build of the library: never a fused multiply-add, never fast-math.
EXACT = ["-ffp-contract=off", "-fno-fast-math"]


def version():
    """The library's version, written once in include/pycnova/version.hpp."""
    return re.search(r'VERSION = "([^"]+)"', Path("include/pycnova/version.hpp").read_text()).group(1)


setup(
    version=version(),
    # setuptools' own build tree, apart from CMake's build/ (build-python/ is ignored by git).
    options={"build": {"build_base": "build-python"}},
    ext_modules=[
        Pybind11Extension(
            "pycnova._pycnova",
            ["python/_pycnova.cpp", "python/bind_cf.cpp", "python/bind_errors.cpp", "python/bind_ragged.cpp",
             *sorted(glob("src/core/*.cpp"))],
            include_dirs=["include", "src"],
            cxx_std=20,
            extra_compile_args=EXACT,
        ),
    ],
)

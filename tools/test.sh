#!/bin/sh
# Installs what the build and the tests need where it is missing, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make libcli11-dev libfmt-dev g++ libgtest-dev python3 python3-pytest python3-matplotlib python3-gsw strace binutils
# NetCDF for pycnova-batch (the C library), its tests (python3-netcdf4) and the Levitus climatology.
tools/install-deps.sh libnetcdf-dev python3-netcdf4 python3-numpy ferret-datasets
# The Python package: its build (pybind11), numpy and xarray, and Dask with its distributed scheduler,
# NetCDF and Zarr for the cluster test; pip and venv for the README's install lines, which a test runs.
tools/install-deps.sh python3-dev pybind11-dev python3-pybind11 python3-numpy python3-xarray python3-dask \
    python3-distributed python3-netcdf4 python3-zarr python3-pip python3-setuptools python3-wheel python3-venv
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPYCNOVA_TESTS=ON -DPYCNOVA_PYTHON_MODULE=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --timeout 900 -j"$jobs"
# The result table must not depend on the optimisation level: an unoptimised build (-O0) writes the
# same golden bytes as the optimised one (-O2) tested above.
cmake -S . -B build-O0 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DPYCNOVA_TESTS=OFF >/dev/null
cmake --build build-O0 -j"$jobs" --target pycnova
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/process/test_run.py --binary build-O0/pycnova
# The Python package as pip builds it (setup.py compiles the library's sources once more), installed
# into a directory of its own, offline: every test profile against the program again.
rm -rf build-pip
/usr/bin/python3 -m pip install -q --root-user-action=ignore --no-build-isolation --no-deps --no-index \
    --target build-pip .
PYTHONPATH=build-pip /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python/test_program.py \
    --binary build/pycnova

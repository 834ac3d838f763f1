#!/bin/sh
# Builds the benchmarks and runs each once: every Google Benchmark for one short batch, and one round
# of the whole run against the floor. A smoke test: it fails when something does not build or run,
# never on a figure.
set -eu
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make gcc g++ libbenchmark-dev libcli11-dev libfmt-dev libfast-float-dev libnetcdf-dev netcdf-bin python3-netcdf4 ferret-datasets hyperfine valgrind strace time python3 python3-gsw python3-numpy
tools/install-deps.sh python3-dev pybind11-dev python3-pybind11 python3-xarray python3-dask python3-distributed python3-zarr
cmake -S . -B build-bench-smoke -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPYCNOVA_TESTS=OFF -DPYCNOVA_BENCH=ON \
      -DPYCNOVA_PYTHON_MODULE=ON >/dev/null
cmake --build build-bench-smoke -j"$jobs"
ctest --test-dir build-bench-smoke/bench --output-on-failure --timeout 900 --verbose
# From Python: 2000 casts, once each way, a LocalCluster of 1 and 2 workers; the levels per second
# of pycnova.profile, once.
PYTHONPATH=build-bench-smoke/python /usr/bin/python3 bench/python_bench.py --smoke
/usr/bin/python3 bench/python_profile.py --smoke build-bench-smoke/python
# From storage to storage on a real scheduler and workers: 4000 casts, Zarr to Zarr, 1 and 2 workers.
PYTHONPATH=build-bench-smoke/python /usr/bin/python3 bench/dask_storage.py --smoke
# NetCDF to NetCDF: the Levitus climatology once each way (pycnova-batch, nccopy, the two Python paths).
/usr/bin/python3 bench/netcdf_bench.py --smoke --batch build-bench-smoke/pycnova-batch --python build-bench-smoke/python

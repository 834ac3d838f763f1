#!/bin/sh
# CI leg: the Release build type, which has no -g of its own, on Linux (every test) and on Windows
# (unit and process tests under wine): tracebacks keep the driver's line and source in it too.
set -eu
cd "$(dirname "$0")/../.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make libcli11-dev libfmt-dev g++ libgtest-dev python3 python3-pytest strace libnetcdf-dev python3-netcdf4 python3-numpy
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPYCNOVA_TESTS=ON
cmake --build build-release -j"$jobs"
ctest --test-dir build-release --output-on-failure --timeout 900 -j"$jobs"
PYCNOVA_WINDOWS_BUILD=build-windows-release PYCNOVA_BUILD_TYPE=Release tools/ci/windows.sh

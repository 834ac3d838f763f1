#!/bin/sh
# The Windows leg: installs mingw-w64 and wine where missing, cross-builds pycnova.exe and the unit
# tests (statically linked), and runs every test under wine: the unit tests, then the process tests
# against pycnova.exe. The wine prefix lives in the build directory and is made at the first run.
# PYCNOVA_WINDOWS_BUILD names the build directory, PYCNOVA_BUILD_TYPE the build type.
set -eu
cd "$(dirname "$0")/../.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make libcli11-dev libfmt-dev g++-mingw-w64-x86-64-posix wine wine64 googletest python3 python3-pytest
dir="${PYCNOVA_WINDOWS_BUILD:-build-windows}"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE="${PYCNOVA_BUILD_TYPE:-RelWithDebInfo}"
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure --timeout 900 -j"$jobs"

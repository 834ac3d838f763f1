#!/bin/sh
# CI leg: the whole test suite built by clang, the second compiler.
set -eu
cd "$(dirname "$0")/../.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make libcli11-dev libfmt-dev clang libgtest-dev python3 python3-pytest strace libnetcdf-dev python3-netcdf4 python3-numpy
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build-clang -j"$jobs"
ctest --test-dir build-clang --output-on-failure --timeout 900 -j"$jobs"

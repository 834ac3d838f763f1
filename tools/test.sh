#!/bin/sh
# Installs what the build and the tests need where it is missing, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh cmake make g++ libdw-dev libgtest-dev python3 python3-pytest python3-matplotlib python3-gsw strace
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The result table must not depend on the optimisation level: an unoptimised build (-O0) writes the
# same golden bytes as the optimised one (-O2) tested above.
cmake -S . -B build-O0 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DPYCNOVA_TESTS=OFF >/dev/null
cmake --build build-O0 -j"$(nproc)" --target pycnova
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/process/test_run.py --binary build-O0/pycnova

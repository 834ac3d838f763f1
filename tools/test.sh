#!/bin/sh
# Installs what the build and the tests need where it is missing, builds, and runs every test.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh cmake make g++ libgtest-dev python3 python3-pytest python3-matplotlib python3-gsw
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

#!/bin/sh
# Builds pycnova and runs it on the bundled example profile in run/ (press Enter at the pause).
# Installs what the build needs where it is missing (Debian: the compiler, CMake and the header-only
# CLI11 that pycnova-batch is built with); the tests' packages are not needed.
# What it does goes to standard error, so that standard output is the program's own.
set -eu
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make g++ libcli11-dev libfmt-dev libnetcdf-dev >&2
echo "run_example: configuring build/" >&2
cmake -S . -B build -DPYCNOVA_TESTS=OFF >/dev/null
echo "run_example: building pycnova in build/" >&2
cmake --build build -j"$jobs" --target pycnova >&2
mkdir -p run
cp examples/input_example_pycnova.dat run/
cd run
echo "run_example: running build/pycnova in run/" >&2
status=0
../build/pycnova || status=$?
echo "result: $(pwd)/output_pycnova.dat (exit status $status)"
exit $status

#!/bin/sh
# Builds pycnova and runs it on the bundled example profile in run/ (press Enter at the pause).
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
mkdir -p run
cp examples/input_example_pycnova.dat run/
cd run
status=0
../build/pycnova || status=$?
echo "result: $(pwd)/output_pycnova.dat (exit status $status)"
exit $status

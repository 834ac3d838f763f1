#!/bin/sh
# Installs a configured build (default build/) into a scratch prefix, builds examples/consumer
# against the installed library with find_package, and checks that its table for the example
# profile is the program's result file.
set -eu
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# The installed archive defines names only in namespace pycnova: a user's own names never collide.
for archive in "$scratch"/prefix/lib*/libpycnova.a; do
    python3 tools/ci/exported_names.py "$archive" pycnova
done
cmake -S examples/consumer -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/profile_table" examples/input_example_pycnova.dat >"$scratch/table"
cmp "$scratch/table" tests/data/output_example.dat
echo "check_install: examples/consumer builds against the installed library and writes the program's table"

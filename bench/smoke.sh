#!/bin/sh
# Builds the benchmarks and runs each once: every Google Benchmark for one short batch, and one round
# of the whole run against the floor. A smoke test: it fails when something does not build or run,
# never on a figure.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh cmake make gcc g++ libbenchmark-dev hyperfine valgrind strace time python3
cmake -S . -B build-bench-smoke -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPYCNOVA_TESTS=OFF -DPYCNOVA_BENCH=ON >/dev/null
cmake --build build-bench-smoke -j"$(nproc)"
ctest --test-dir build-bench-smoke/bench --output-on-failure --verbose

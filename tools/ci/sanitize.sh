#!/bin/sh
# CI leg: the whole test suite on a GCC build with AddressSanitizer and UndefinedBehaviorSanitizer.
# A sanitizer finding ends the process that meets it, so the test that ran it fails.
set -eu
cd "$(dirname "$0")/../.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make libcli11-dev libfmt-dev g++ libgtest-dev python3 python3-pytest strace libnetcdf-dev python3-netcdf4 python3-numpy
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPYCNOVA_SANITIZE=ON
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1"
ctest --test-dir build-asan --output-on-failure --timeout 900 -j"$jobs"

#!/bin/sh
# CI leg: the unit and process tests on a GCC build with ThreadSanitizer, over the event thread and
# the main thread. A finding ends the process that meets it with status 66, so the test fails.
set -eu
cd "$(dirname "$0")/../.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make libcli11-dev libfmt-dev g++ libdw-dev libgtest-dev python3 python3-pytest strace libnetcdf-dev python3-netcdf4 python3-numpy
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPYCNOVA_TSAN=ON
cmake --build build-tsan -j"$jobs"
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
ctest --test-dir build-tsan --output-on-failure --timeout 900 -j"$jobs"

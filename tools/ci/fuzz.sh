#!/bin/sh
# CI leg: each libFuzzer target for a bounded time from its seed corpus in fuzz/corpus/. A crash, a
# sanitizer report, a hang or a failed check ends the fuzzer with a non-zero status and leaves the
# input that did it in build-fuzz/findings/. FUZZ_SECONDS sets the time per target (default 60).
set -eu
cd "$(dirname "$0")/../.."
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core
tools/install-deps.sh cmake make libcli11-dev libfmt-dev clang libclang-rt-14-dev libnetcdf-dev
seconds="${FUZZ_SECONDS:-60}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPYCNOVA_FUZZ=ON -DPYCNOVA_TESTS=OFF
cmake --build build-fuzz -j"$jobs"
mkdir -p build-fuzz/findings
for seeds in fuzz/corpus/*/; do
    name="$(basename "$seeds")"
    # New inputs go to a scratch corpus; the committed seeds are only read.
    work="build-fuzz/corpus-$name"
    mkdir -p "$work"
    dict=""
    [ -f "fuzz/$name.dict" ] && dict="-dict=fuzz/$name.dict"
    echo "fuzzing $name for ${seconds}s"
    # shellcheck disable=SC2086
    "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 $dict \
        -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-" "$work" "$seeds"
done

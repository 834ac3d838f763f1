#!/bin/sh
# CI leg: the result files of every test profile must be the same bytes from GCC at -O0, -O2 and
# -O3, from clang at -O2 and, where its toolchain file is present, from the Windows build under
# wine. Only the program is built here; build-clang is shared with tools/ci/clang.sh.
set -eu
cd "$(dirname "$0")/../.."
tools/install-deps.sh cmake make libcli11-dev libfmt-dev g++ clang python3 libnetcdf-dev
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core

build() {  # build DIR CMAKE-ARGS...: configure and build the two programs alone
    dir="$1"
    shift
    cmake -S . -B "$dir" --no-warn-unused-cli "$@" >/dev/null
    cmake --build "$dir" -j"$jobs" --target pycnova pycnova-batch >/dev/null
}
build build-O0 -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" -DPYCNOVA_TESTS=OFF  # as tools/test.sh
build build-o2 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPYCNOVA_TESTS=OFF
build build-o3 -DCMAKE_BUILD_TYPE=Release -DPYCNOVA_TESTS=OFF
build build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
set -- gcc-O0=build-O0/pycnova gcc-O2=build-o2/pycnova gcc-O3=build-o3/pycnova clang-O2=build-clang/pycnova
wine=""

if [ -f cmake/mingw-w64.cmake ]; then
    tools/install-deps.sh g++-mingw-w64-x86-64-posix wine wine64
    build build-windows-compare -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DPYCNOVA_TESTS=OFF
    wine="$(sed -n 's/^PYCNOVA_WINE:[A-Z]*=//p' build-windows-compare/CMakeCache.txt)"
    # A prefix of its own inside the build directory; no Mono or Gecko installers asked for.
    export WINEPREFIX="$PWD/build-windows-compare/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    set -- "$@" "windows=$wine build-windows-compare/pycnova.exe"
fi

python3 tools/ci/compare.py examples tests/data fuzz/corpus/reader -- "$@"
set -- gcc-O0=build-O0/pycnova-batch gcc-O2=build-o2/pycnova-batch gcc-O3=build-o3/pycnova-batch \
       clang-O2=build-clang/pycnova-batch
[ -z "$wine" ] || set -- "$@" "windows=$wine build-windows-compare/pycnova-batch.exe"
python3 tools/ci/compare_tables.py examples tests/data fuzz/corpus/reader fuzz/corpus/library -- "$@"

#!/bin/sh
# CI leg: static analysis. clang-tidy (checks in .clang-tidy) and cppcheck over the program and the
# fuzz targets, clang-format's layout over every C++ source; any finding fails.
set -eu
cd "$(dirname "$0")/../.."
tools/install-deps.sh cmake make libcli11-dev libfmt-dev clang clang-tidy clang-format cppcheck python3 libnetcdf-dev
jobs="${JOBS:-$(nproc)}"  # jobs at once: JOBS, or one per core

# The compile commands of a clang configuration that includes the fuzz targets; nothing is built.
cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      -DPYCNOVA_FUZZ=ON -DPYCNOVA_TESTS=OFF >/dev/null
# The sources this configuration compiles, so the other platform's file is left out.
sources="$(python3 -c 'import json, sys
for entry in json.load(open(sys.argv[1])):
    if "/src/" in entry["file"] or "/fuzz/" in entry["file"]:
        print(entry["file"])' build-tidy/compile_commands.json | sort -u)"
echo "clang-tidy: $(echo "$sources" | wc -l) files"
# Only the findings are shown, not clang-tidy's count of the warnings it filtered out.
if ! echo "$sources" | xargs -P "$jobs" -n 1 clang-tidy -p build-tidy --quiet >build-tidy/findings.txt 2>&1; then
    grep -v "warnings generated" build-tidy/findings.txt
    exit 1
fi

# The Windows platform file, with the compile commands of the mingw-w64 cross build and the C++
# headers of its compiler, which clang does not find by itself.
if [ -f cmake/mingw-w64.cmake ]; then
    tools/install-deps.sh g++-mingw-w64-x86-64-posix
    cmake -S . -B build-tidy-windows --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DPYCNOVA_TESTS=OFF >/dev/null
    headers="$(echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
               sed -n '/#include <...> search starts here/,/End of search list/p' | grep '/c++')"
    # The GCC build's own warning options (such as -Wno-error=restrict) are unknown to clang.
    set -- --extra-arg=-nostdinc++ --extra-arg=-Wno-unknown-warning-option
    for dir in $headers; do set -- "$@" "--extra-arg=-isystem$dir"; done
    echo "clang-tidy: src/platform/windows.cpp"
    clang-tidy -p build-tidy-windows --quiet "$@" src/platform/windows.cpp >build-tidy-windows/findings.txt 2>&1 ||
        { grep -v "warnings generated" build-tidy-windows/findings.txt; exit 1; }
fi

# Of the style checks, two only argue about taste: plain loops over the tables are the house style
# (useStlAlgorithm), and so is declaring a local where its block starts (variableScope).
echo "cppcheck"
cppcheck --quiet --std=c++20 --language=c++ --library=posix -I src \
         --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
         --suppress=missingIncludeSystem --suppress=useStlAlgorithm --suppress=variableScope \
         -j "$jobs" src fuzz

echo "clang-format"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

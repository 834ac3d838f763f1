#!/bin/sh
# CI leg: static analysis. clang-tidy (checks in .clang-tidy) and cppcheck over the program and the
# fuzz targets, clang-format's layout over every C++ source; any finding fails.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh cmake make clang clang-tidy clang-format cppcheck libdw-dev python3
jobs="$(nproc)"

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

# Of the style checks, two only argue about taste: plain loops over the tables are the house style
# (useStlAlgorithm), and so is declaring a local where its block starts (variableScope).
echo "cppcheck"
cppcheck --quiet --std=c++20 --language=c++ --library=posix -I src \
         --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
         --suppress=missingIncludeSystem --suppress=useStlAlgorithm --suppress=variableScope \
         -j "$jobs" src fuzz

echo "clang-format"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

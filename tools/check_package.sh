#!/bin/sh
# Builds the Debian package from a configured build directory (default build/), unpacks it into a
# scratch root with dpkg -x and runs the installed program there on the installed example profile.
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
tools/install-deps.sh dpkg-dev file
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"; exit 1; }
set -- "$scratch"/package/*.deb
[ -f "$1" ] || { echo "check_package: no .deb made"; exit 1; }
dpkg -x "$1" "$scratch/root"

root=$scratch/root/usr
[ -x "$root/bin/pycnova" ] || { echo "check_package: bin/pycnova missing in $1"; exit 1; }
gzip -t "$root/share/man/man1/pycnova.1.gz"
mkdir "$scratch/run"
cp "$root/share/doc/pycnova/input_example_pycnova.dat" "$scratch/run/"
status=0
(cd "$scratch/run" && echo | "$root/bin/pycnova" >stdout) || status=$?
[ "$status" -eq 0 ] || { echo "check_package: installed pycnova ended with status $status"; exit 1; }
# A complete table: a 62-byte header line and 98 data lines of 116 bytes.
size=$(wc -c <"$scratch/run/output_pycnova.dat" 2>/dev/null || echo none)
[ "$size" = 11430 ] || { echo "check_package: result file size $size, not 11430"; exit 1; }
echo "check_package: $(basename "$1") installs and runs"

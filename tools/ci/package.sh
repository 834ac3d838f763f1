#!/bin/sh
# Builds the Debian package from a configured build directory (default build/), unpacks it into a
# scratch root with dpkg -x and runs the installed program there on the installed example profile.
set -eu
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
tools/install-deps.sh dpkg-dev file netcdf-bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"; exit 1; }
set -- "$scratch"/package/*.deb
[ -f "$1" ] || { echo "package check: no .deb made"; exit 1; }
dpkg -x "$1" "$scratch/root"

root=$scratch/root/usr
[ -x "$root/bin/pycnova" ] || { echo "package check: bin/pycnova missing in $1"; exit 1; }
gzip -t "$root/share/man/man1/pycnova.1.gz"
[ -x "$root/bin/pycnova-batch" ] || { echo "package check: bin/pycnova-batch missing in $1"; exit 1; }
gzip -t "$root/share/man/man1/pycnova-batch.1.gz"
mkdir "$scratch/run"
cp "$root/share/doc/pycnova/input_example_pycnova.dat" "$scratch/run/"
status=0
(cd "$scratch/run" && echo | "$root/bin/pycnova" >stdout) || status=$?
[ "$status" -eq 0 ] || { echo "package check: installed pycnova ended with status $status"; exit 1; }
# A complete table: a 62-byte header line and 98 data lines of 116 bytes.
size=$(wc -c <"$scratch/run/output_pycnova.dat" 2>/dev/null || echo none)
[ "$size" = 11430 ] || { echo "package check: result file size $size, not 11430"; exit 1; }
# A report's traceback from the installed program: the driver named, with its line and source, read
# from the installed file itself.
mkdir "$scratch/report"
status=0
(cd "$scratch/report" && "$root/bin/pycnova" </dev/null >/dev/null 2>stderr) || status=$?
[ "$status" -eq 24 ] || { echo "package check: installed pycnova without input ended with $status, not 24"; exit 1; }
grep -Eq '^pycnova +[0-9A-F]{8}  _MAIN__ +[0-9]+  pycnova_calculation\.cpp$' "$scratch/report/stderr" || {
  echo "package check: the installed program's traceback does not show _MAIN__ with its line:"
  cat "$scratch/report/stderr"; exit 1; }
# What the package declares it needs: the static program needs no other package, and
# pycnova-batch only the NetCDF library where it is built with it (Debian ships it shared only).
depends=$(dpkg-deb -f "$1" Depends)
if grep -q '^PYCNOVA_NETCDF:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "$depends" | grep -q 'libnetcdf' || {
    echo "package check: the package does not declare the NetCDF library: $depends"; exit 1; }
  others=$(echo "$depends" | tr ',' '\n' | grep -v 'libnetcdf' | grep -Ev '^ *lib(c6|gcc-s1|stdc\+\+6)( |$)' || true)
  [ -z "$others" ] || { echo "package check: the package depends on more than NetCDF: $depends"; exit 1; }
else
  [ -z "$depends" ] || { echo "package check: the package depends on: $depends"; exit 1; }
fi
# The installed pycnova-batch on the installed example writes the same table.
mkdir "$scratch/batch"
cp "$root/share/doc/pycnova/input_example_pycnova.dat" "$scratch/batch/"
"$root/bin/pycnova-batch" "$scratch/batch" 2>/dev/null
cmp "$scratch/batch/output_pycnova.dat" "$scratch/run/output_pycnova.dat"
# With NetCDF, the installed pycnova-batch computes a small grid written by ncgen (netcdf-bin).
if grep -q '^PYCNOVA_NETCDF:BOOL=ON' "$build/CMakeCache.txt"; then
  cat >"$scratch/batch/grid.cdl" <<'CDL'
netcdf grid {
dimensions: depth = 3 ; station = 2 ;
variables:
  double depth(depth) ; depth:units = "m" ; depth:positive = "down" ;
  float s(station, depth) ; s:standard_name = "sea_water_practical_salinity" ;
  float t(station, depth) ; t:standard_name = "sea_water_temperature" ;
data:
  depth = 0, 100, 500 ;
  s = 35, 35.1, 34.9, 34.5, 34.6, 34.7 ;
  t = 20, 15, 8, 25, 18, 6 ;
}
CDL
  ncgen -o "$scratch/batch/grid.nc" "$scratch/batch/grid.cdl"
  "$root/bin/pycnova-batch" "$scratch/batch/grid.nc" 2>/dev/null
  ncdump -h "$scratch/batch/grid.out.nc" | grep -q 'double geopotential_anomaly(station, depth)' || {
    echo "package check: the installed pycnova-batch wrote no NetCDF result"; exit 1; }
fi
echo "package check: $(basename "$1") installs and runs, and its traceback names the driver"

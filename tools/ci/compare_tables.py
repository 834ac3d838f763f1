#!/usr/bin/env python3
"""Runs several builds of pycnova-batch on one table of casts, each in every lane set of the
library (PYCNOVA_LANES: scalar, sse2, avx2, avx512; a set the processor lacks falls back to a
narrower one), and fails on any difference between the result tables. A table's results are
shortest round-trip decimals, so equal bytes are equal bits, save one thing: the sign of a NaN,
which is written ("-nan") but is no part of a result. Where two NaNs meet in one operation IEEE 754
leaves open which is kept, and compilers order, and even negate, operands with that freedom (clang
gives -nan where GCC gives nan for a cast whose NaN level lies below the others), so NaNs are
compared as NaN.

Usage: compare_tables.py PROFILE_DIR_OR_FILE... -- NAME=COMMAND...

The table holds every profile given that reads as rows of three numbers after a header line (its
levels as they are, up to 500), and casts made to meet the steps' edges: a surface level, single
levels, an empty field (a missing value) at a few levels, large depths, salinities and temperatures.
Each build runs it with the program's rule and with --skip-missing --reference-depth 100, with as
many jobs as the machine has and with one; and the same casts once more as a table by pressure (the
first number of each level a sea pressure in dbar, its depth found by the library's iteration).
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import compare  # noqa: E402  the builds and places as the profiles' comparison takes them

LANE_SETS = ("scalar", "sse2", "avx2", "avx512")
RUNS = (("program's rule", []), ("skipping missing levels, reference at 100 m",
                                 ["--skip-missing", "--reference-depth", "100"]))


def levels_of(path):
    """The rows of three numbers after the first line of `path`, or [] when it has none."""
    try:
        lines = path.read_bytes().decode("ascii").splitlines()[1:]
    except (UnicodeDecodeError, OSError):
        return []
    rows = []
    for line in lines[:500]:
        words = line.split()
        try:
            rows.append(tuple(float(w) for w in words[:3]))
        except ValueError:
            break
        if len(words) < 3:
            break
    return rows if rows and all(len(r) == 3 for r in rows) else []


def edge_casts():
    """Casts at the steps' edges, each kind of value in a cast of its own (see the module's words)."""
    yield [(0.0, 35.0, 0.0)]
    yield [(0.0, 0.0, -2.0), (11000.0, 42.0, 40.0)]
    yield [(10.0 * i, 34.0 + 0.01 * i, 20.0 - 0.1 * i) for i in range(9)]
    yield [(1e6, 35.0, 4.0), (1e7, 35.0, 4.0), (3e9, 35.0, 4.0), (1e300, 35.0, 4.0)]
    yield [(1000.0, 1e6, 4.0), (1000.0, 35.0, 1e6), (1000.0, -35.0, -1e3), (1000.0, 1e300, 1e300)]
    yield [(float(z), 35.0, 4.0) for z in (-1000, -0.0, 1e-300, 0.1)]


def write_table(path, casts, vertical="depth"):
    with open(path, "w") as table:
        table.write(f"cast,{vertical},salinity,temperature\n")
        for k, levels in enumerate(casts):
            for i, level in enumerate(levels):
                fields = [repr(v) for v in level]
                if k % 5 == 1 and i % 7 == 3:
                    fields[1 + i % 2] = ""  # a missing value
                table.write(f"c{k:05},{','.join(fields)}\n")


def run(command, table, out, lanes, options, jobs):
    """Status and result of one run in the table's directory, the files named relative to it (the
    Windows build would read an absolute Unix path as an option)."""
    env = dict(os.environ, PYCNOVA_LANES=lanes)
    done = subprocess.run(command + [table.name, "--levels", "all", "-j", jobs, "-o", out.name] + options,
                          cwd=table.parent, env=env, capture_output=True, timeout=600)
    result = out / table.with_suffix(".out.csv").name
    return done.returncode, result.read_bytes().replace(b"-nan", b"nan") if result.exists() else None


def main(argv):
    places, builds = compare.arguments(argv)
    files = list(compare.profiles(places))
    casts = [levels for levels in map(levels_of, files) if levels] + list(edge_casts())
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        tables = []
        for vertical in ("depth", "pressure"):
            tables.append(Path(scratch) / f"{vertical}.csv")
            write_table(tables[-1], casts, vertical)
        for table, (label, options) in ((table, run) for table in tables for run in RUNS):
            label = f"{table.stem}, {label}"
            first = None
            for name, command in builds:
                for lanes in LANE_SETS:
                    for jobs in ("1", str(os.cpu_count() or 1)):
                        out = Path(scratch) / f"{table.stem}-{name}-{lanes}-{jobs}"
                        got = run(command, table, out, lanes, options, jobs)
                        if got[1] is None:
                            failures += 1
                            print(f"NO RESULT: {name} in {lanes} lanes, -j{jobs}, {label}: status {got[0]}")
                        elif first is None:
                            first = (f"{name} in {lanes} lanes, -j{jobs}", got)
                        elif got != first[1]:
                            failures += 1
                            print(f"DIFFERENT: {label}: {first[0]} and {name} in {lanes} lanes, -j{jobs}")
    names = ", ".join(name for name, _ in builds)
    print(f"{len(casts)} casts, builds {names}, lanes {', '.join(LANE_SETS)}: "
          f"{'identical' if failures == 0 else f'{failures} differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

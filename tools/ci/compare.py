#!/usr/bin/env python3
"""Runs several builds of pycnova on every test profile and fails on any difference between them.

Usage: compare.py PROFILE_DIR_OR_FILE... -- NAME=COMMAND...

Each build is NAME=COMMAND, COMMAND being the binary, or an emulator and the binary separated by
blanks. Every profile is run by every build in the same fresh directory, with Enter at the pause;
the result file (or its absence), standard output and the exit status must be the same bytes for
all builds. Reports on standard error are not compared: they carry code addresses and OS texts.
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

INPUT_NAME = "input_example_pycnova.dat"
RESULT_NAME = "output_pycnova.dat"


def profiles(places):
    for place in map(Path, places):
        if place.is_dir():
            yield from sorted(p for p in place.rglob("*") if p.is_file())
        else:
            yield place


def outcome(command, profile, where):
    for name in (INPUT_NAME, RESULT_NAME):
        (where / name).unlink(missing_ok=True)
    shutil.copyfile(profile, where / INPUT_NAME)
    done = subprocess.run(command, cwd=where, input=b"\n", capture_output=True, timeout=120)
    result = where / RESULT_NAME
    return done.returncode, done.stdout, result.read_bytes() if result.exists() else None


def arguments(argv):
    """The places and the builds of PLACE... -- NAME=COMMAND..., each build (NAME, [word, ...])."""
    split = argv.index("--")
    places, builds = argv[:split], []
    for build in argv[split + 1:]:
        name, command = build.split("=", 1)
        # The runs happen in a scratch directory: a word naming a file here becomes its full path.
        builds.append((name, [str(Path(w).resolve()) if Path(w).exists() else w for w in command.split()]))
    return places, builds


def main(argv):
    places, builds = arguments(argv)
    failures = 0
    count = 0
    with tempfile.TemporaryDirectory() as scratch:
        where = Path(scratch)
        for profile in profiles(places):
            count += 1
            seen = [(name, outcome(command, profile, where)) for name, command in builds]
            first_name, first = seen[0]
            for name, other in seen[1:]:
                for part, label in ((0, "exit status"), (1, "standard output"), (2, "result file")):
                    if other[part] != first[part]:
                        failures += 1
                        print(f"DIFFERENT {label}: {profile}: {first_name} and {name}")
    names = ", ".join(name for name, _ in builds)
    print(f"{count} profiles, builds {names}: {'identical' if failures == 0 else f'{failures} differences'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

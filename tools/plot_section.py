#!/usr/bin/python3
"""Draws a section with pycnova.plot.section: the example section of tools/sections.py (the bundled
cast and perturbed copies of it along 11 N), or the casts of a CSV (cast, lat, lon, depth, salinity,
temperature; each cast's rows together, the stations in the order of their first rows).

    PYTHONPATH=build/python /usr/bin/python3 tools/plot_section.py -o docs/example-section.png
    PYTHONPATH=build/python /usr/bin/python3 tools/plot_section.py casts.csv -o section.png --field geopotential_anomaly

The pycnova package comes from a build (build/python) or an installation. Exit status 0, 1 when the
picture cannot be drawn, 2 for a bad command line.
"""
import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from sections import as_arrays, example_section, read_casts  # noqa: E402

PROGRAM = "plot_section.py"
EXAMPLE_TITLE = "Example section: the bundled cast and copies with a warm eddy, along 11 N from 142 E"


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("casts", nargs="?", help="casts CSV (default: the example section)")
    parser.add_argument("-o", "--output", required=True, help="PNG to write")
    parser.add_argument("--field", default="density", help="density or geopotential_anomaly")
    parser.add_argument("--max-depth", type=float, default=None, help="deepest depth shown [m]")
    parser.add_argument("--title", default=None)
    parser.add_argument("--dpi", type=int, default=110)
    args = parser.parse_args(argv)
    try:
        import pycnova.plot
    except ImportError as error:
        print(f"{PROGRAM}: the pycnova package is needed (PYTHONPATH=build/python): {error}", file=sys.stderr)
        return 1
    try:
        stations = read_casts(args.casts) if args.casts else example_section()
        title = args.title if args.title is not None else (EXAMPLE_TITLE if not args.casts else Path(args.casts).name)
        max_depth = args.max_depth if args.max_depth is not None or args.casts else 1500.0
        fig = pycnova.plot.section(*as_arrays(stations), field=args.field, max_depth=max_depth, title=title)
        fig.savefig(args.output, dpi=args.dpi)
    except (OSError, KeyError, ValueError) as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Draws a section with pycnova.plot: the example section of tools/check/sections.py (the bundled cast and
perturbed copies of it along 11 N), the casts of a CSV (cast, lat, lon, depth, salinity,
temperature; each cast's rows together, the stations in the order of their first rows), or with
--cruise DIR the results pycnova-batch wrote for a cruise of .cnv files (DIR/stations.csv,
DIR/velocities.csv and each station's NAME.out.csv, from pycnova-batch DIR --velocities).

    PYTHONPATH=build/python /usr/bin/python3 tools/plot/plot_section.py -o section.png
    PYTHONPATH=build/python /usr/bin/python3 tools/plot/plot_section.py casts.csv -o section.png --field geopotential_anomaly
    PYTHONPATH=build/python /usr/bin/python3 tools/plot/plot_section.py --cruise cruise -o docs/example-section.png

The pycnova package comes from a build (build/python) or an installation. Exit status 0, 1 when the
picture cannot be drawn, 2 for a bad command line.
"""
import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "check"))
from sections import as_arrays, example_section, read_casts, read_cruise_results, read_cruise_stations  # noqa: E402

PROGRAM = "plot_section.py"
CRUISE_TITLE = "the stations of a cruise of .cnv files and the geostrophic velocity between them"
EXAMPLE_TITLE = "Example section: the bundled cast and copies with a warm eddy, along 11 N from 142 E"


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("casts", nargs="?", help="casts CSV (default: the example section)")
    parser.add_argument("--cruise", metavar="DIR", help="pycnova-batch's results of a cruise in DIR")
    parser.add_argument("-o", "--output", required=True, help="PNG to write")
    parser.add_argument("--field", default="temperature",
                        help="what the upper panel shows: temperature (default), specific_volume_anomaly, density "
                             "or geopotential_anomaly")
    parser.add_argument("--max-depth", type=float, default=None, help="deepest depth shown [m]")
    parser.add_argument("--title", default=None)
    parser.add_argument("--dpi", type=int, default=110)
    args = parser.parse_args(argv)
    if args.cruise and args.casts:
        parser.error("give either a casts CSV or --cruise DIR")
    try:
        import pycnova.plot
    except ImportError as error:
        print(f"{PROGRAM}: the pycnova package is needed (PYTHONPATH=build/python): {error}", file=sys.stderr)
        return 1
    try:
        if args.cruise:
            title = args.title if args.title is not None else f"{Path(args.cruise).name}: {CRUISE_TITLE}"
            names, lat, lon = read_cruise_stations(args.cruise)
            fig = pycnova.plot.draw_section(*read_cruise_results(args.cruise, args.field), field=args.field,
                                            names=names, latitude=lat, longitude=lon, max_depth=args.max_depth,
                                            title=title)
            fig.savefig(args.output, dpi=args.dpi)
            return 0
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

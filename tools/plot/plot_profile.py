#!/usr/bin/python3
"""Draws a pycnova result table as a profile picture (PNG): in-situ density and geopotential
anomaly against depth, depth increasing downward.

    /usr/bin/python3 tools/plot/plot_profile.py [output_pycnova.dat] [-o profile.png]
                     [--input input_example_pycnova.dat] [--title TEXT]

The input file, when given, supplies the title from its header line. Needs Debian's
python3-matplotlib. Exit status 0, 1 when a file cannot be read or written, 2 for a bad command
line.
"""
import argparse
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "check"))
from result_table import TableError, read_table  # noqa: E402

PROGRAM = "plot_profile.py"
PANELS = (  # column, axis label, colour
    ("rho", "in-situ density [kg/m³]", "tab:blue"),
    ("D", "geopotential anomaly [m²/s²]\nrelative to the deepest level", "tab:red"),
)


def draw(table, title=None):
    """The figure: one panel per quantity, sharing a depth axis that increases downward."""
    figure, axes = plt.subplots(1, len(PANELS), sharey=True, figsize=(8, 6.5), layout="constrained")
    depth = np.where(np.isfinite(table.z), table.z, np.nan)
    for ax, (column, label, colour) in zip(axes, PANELS):
        values = getattr(table, column)
        ax.plot(np.where(np.isfinite(values), values, np.nan), depth, color=colour, marker=".",
                markersize=3, linewidth=1.2)
        ax.set_xlabel(label)
        ax.xaxis.set_label_position("top")  # as profiles are drawn: quantity along the top
        ax.xaxis.tick_top()
        ax.grid(True, color="0.85", linewidth=0.6)
    axes[0].set_ylabel("depth [m]")
    axes[0].invert_yaxis()  # shared: both panels have the surface at the top
    if title:
        figure.suptitle(title)
    return figure


def header_of(path):
    """The first line of an input file, without its line end."""
    with open(path, "rb") as file:
        return file.readline().decode("latin-1").strip()


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("result", nargs="?", default="output_pycnova.dat", help="result table to draw")
    parser.add_argument("-o", "--output", default="profile.png", help="PNG to write (profile.png)")
    parser.add_argument("--input", help="input profile whose header line becomes the title")
    parser.add_argument("--title", help="title of the picture (instead of the input's header)")
    args = parser.parse_args(argv)
    try:
        table = read_table(args.result)
        title = args.title
        if title is None and args.input:
            title = header_of(args.input)
    except TableError as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{PROGRAM}: {args.input}: {error.strerror}", file=sys.stderr)
        return 1
    for column, count in table.not_finite.items():
        print(f"{PROGRAM}: {args.result}: {count} value(s) of {column} not finite or too wide, "
              "left out", file=sys.stderr)
    figure = draw(table, title)
    try:
        # No software version in the file, so the picture changes only when the profile does.
        figure.savefig(args.output, dpi=100, metadata={"Software": None})
    except OSError as error:
        print(f"{PROGRAM}: {args.output}: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

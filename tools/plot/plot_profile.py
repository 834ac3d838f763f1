#!/usr/bin/python3
"""Draws a pycnova result table as a profile picture (PNG): in-situ density, the specific-volume
anomaly and the geopotential anomaly in dynamic metres against depth, depth increasing downward,
over the whole cast and over its upper 1000 m.

    /usr/bin/python3 tools/plot/plot_profile.py [output_pycnova.dat] [-o profile.png]
                     [--input input_example_pycnova.dat] [--title TEXT]

The table has no column of the specific-volume anomaly: each layer's mean is had from the
geopotential anomaly's step over it, -(D[k+1] - D[k]) / (p[k+1] - p[k]), the trapezoid rule the
program integrates by, and drawn as a step over the layer. The input file, when given, supplies the
title from its header line. Needs Debian's python3-matplotlib. Exit status 0, 1 when a file cannot
be read or written, 2 for a bad command line.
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
DYNAMIC_METRE = 10.0  # m2/s2
UPPER = 1000.0        # [m] the depth the lower row ends at
PANELS = ("density", "specific_volume_anomaly", "dynamic_height")
LABELS = {
    "density": "in-situ density [kg/m³]",
    "specific_volume_anomaly": "specific-volume anomaly [10⁻⁸ m³/kg]",
    "dynamic_height": "geopotential anomaly [dyn m]\nrelative to the deepest level",
}
COLOURS = {"density": "tab:blue", "specific_volume_anomaly": "tab:green", "dynamic_height": "tab:red"}


def finite(values):
    return np.where(np.isfinite(values), values, np.nan)


def curves(table):
    """Each panel's (values, depths): density and D at the levels, the specific-volume anomaly of each
    layer as a step from its top to its bottom."""
    z, p, d = finite(table.z), finite(table.p), finite(table.D)
    layer = -(d[1:] - d[:-1]) / (p[1:] - p[:-1]) * 1e8
    return {
        "density": (finite(table.rho), z),
        "specific_volume_anomaly": (np.repeat(layer, 2), np.column_stack([z[:-1], z[1:]]).ravel()),
        "dynamic_height": (d / DYNAMIC_METRE, z),
    }


def draw(table, title=None):
    """The figure: one column per quantity, the whole cast above and its upper 1000 m below, each row
    sharing a depth axis that increases downward."""
    figure, axes = plt.subplots(2, len(PANELS), sharey="row", figsize=(10, 9), layout="constrained",
                                gridspec_kw={"height_ratios": (1.0, 1.25)})
    shown = curves(table)
    deepest = float(np.nanmax(finite(table.z)))
    for row, bottom in enumerate((deepest, min(UPPER, deepest))):
        for ax, name in zip(axes[row], PANELS):
            values, depth = shown[name]
            inside = depth <= bottom
            step = name == "specific_volume_anomaly"
            ax.plot(values, depth, color=COLOURS[name], marker="" if step else ".", markersize=3,
                    linewidth=1.2, gid=name)
            if inside.any():
                low, high = np.nanmin(values[inside]), np.nanmax(values[inside])
                margin = 0.04 * (high - low) if high > low else 1.0
                ax.set_xlim(low - margin, high + margin)
            ax.set_ylim(bottom, 0.0)  # depth downward
            ax.grid(True, color="0.85", linewidth=0.6)
            if row == 0:
                ax.set_xlabel(LABELS[name])
                ax.xaxis.set_label_position("top")  # as profiles are drawn: quantity along the top
                ax.xaxis.tick_top()
        axes[row][0].set_ylabel("depth [m]" + ("" if row == 0 else f", upper {bottom:g} m"))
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

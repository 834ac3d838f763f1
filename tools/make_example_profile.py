#!/usr/bin/python3
"""Writes examples/input_example_pycnova.dat from a real ocean cast.

The cast is the first check cast shipped with Debian's python3-gsw (the TEOS-10 library), in
gsw/tests/gsw_cv_v3_0.npz: practical salinity SP_chck_cast, in-situ temperature t_chck_cast and
sea pressure p_chck_cast at 45 levels, at 11 N 142 E in the western tropical Pacific. It is
resampled to 98 levels by linear interpolation in level index, so the upper ocean keeps its
resolution, and each pressure is turned into a depth with gsw.z_from_p at the cast's latitude.

Run with Debian's interpreter:  /usr/bin/python3 tools/make_example_profile.py
"""
from pathlib import Path

import gsw
import numpy as np

LEVELS = 98
CAST = 0
OUTPUT = Path(__file__).resolve().parents[1] / "examples" / "input_example_pycnova.dat"


def main():
    data = np.load(Path(gsw.__file__).parent / "tests" / "gsw_cv_v3_0.npz")
    sp, t, p = (data[k][:, CAST] for k in ("SP_chck_cast", "t_chck_cast", "p_chck_cast"))
    lat = float(data["lat_chck_cast"][CAST])
    index = np.linspace(0, len(p) - 1, LEVELS)
    where = np.arange(len(p))
    p98 = np.interp(index, where, p)
    depth = -gsw.z_from_p(p98, lat)
    lines = ["   depth[m]  salinity  temperature[oC]"]
    for z, s, temp in zip(depth, np.interp(index, where, sp), np.interp(index, where, t)):
        lines.append(f"{z:11.2f} {s:9.4f} {temp:16.4f}")
    OUTPUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

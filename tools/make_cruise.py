#!/usr/bin/python3
"""Writes a directory of CTD .cnv files, a small cruise for trying pycnova-batch and read_cruise.

Its stations are the first two check casts shipped with Debian's python3-gsw (gsw/tests/
gsw_cv_v3_0.npz: 11 N 142 E and 9.5 N 177 W), binned by pressure as a ship's profiler writes them
(prDM, t090C, sal00 and depSM from gsw.z_from_p at the station's latitude, NMEA position lines in
degrees and minutes), and the bundled example cast, binned by depth as a small self-contained
profiler writes it (depFM, t068C, sal11, a user line in decimal degrees with a hemisphere and one
with a sign). Each file holds rows of bad flags where the instrument gave nothing.

Run with Debian's interpreter:  /usr/bin/python3 tools/make_cruise.py DIRECTORY
"""
import argparse
from pathlib import Path

import gsw
import numpy as np

ROOT = Path(__file__).resolve().parents[1]
BAD = -9.990e-29


def hemisphere(value, letters):
    """Degrees and decimal minutes with a hemisphere letter: 36 48.01 N."""
    whole, minutes = divmod(abs(value) * 60.0, 60.0)
    return f"{int(whole)} {minutes:05.2f} {letters[0] if value >= 0 else letters[1]}"


def rows(columns, bad_rows):
    out = []
    for k, values in enumerate(zip(*columns)):
        values = [BAD if k in bad_rows and i == 1 else v for i, v in enumerate(values)]
        out.append("".join(f"{v:11.3e}" if v == BAD else f"{v:11.4f}" for v in values))
    return out


def ship_cast(k, data):
    sp, t, p = (data[name][:, k] for name in ("SP_chck_cast", "t_chck_cast", "p_chck_cast"))
    keep = ~np.isnan(p)
    sp, t, p = sp[keep], t[keep], p[keep]
    lat, lon = float(data["lat_chck_cast"][k]), float(data["long_chck_cast"][k])
    lon = lon - 360.0 if lon > 180.0 else lon
    z = -gsw.z_from_p(p, lat)
    header = [
        "* Ship CTD Data File:",
        f"* FileName = C:\\cruise\\st{k + 1:02d}.hex",
        "* Software version 7.26.7.0",
        f"* NMEA Latitude = {hemisphere(lat, 'NS')}",
        f"* NMEA Longitude = {hemisphere(lon, 'EW')}",
        f"* NMEA UTC (Time) = Aug {17 + k} 2019 14:02:11",
        f"** Station: {k + 1}",
        "** Operator: pycnova",
        "# nquan = 4",
        f"# nvalues = {len(p)}",
        "# units = specified",
        "# name 0 = prDM: Pressure, Digiquartz [db]",
        "# name 1 = t090C: Temperature [ITS-90, deg C]",
        "# name 2 = sal00: Salinity, Practical [PSU]",
        "# name 3 = depSM: Depth [salt water, m], lat = %.2f" % lat,
        f"# span 0 = {p.min():.3f}, {p.max():.3f}",
        "# interval = decibars: 1",
        f"# start_time = Aug {17 + k} 2019 14:02:11 [NMEA time, header]",
        f"# bad_flag = {BAD:.3e}",
        "# file_type = ascii",
        "*END*",
    ]
    return header + rows([p, t, sp, z], bad_rows={3, 7})


def profiler_cast():
    lines = (ROOT / "examples" / "input_example_pycnova.dat").read_text().splitlines()[1:]
    z, s, t = np.array([[float(x) for x in line.split()] for line in lines]).T
    header = [
        "* Profiler Data File:",
        "* FileName = C:\\cruise\\profiler.hex",
        "** Latitude: 10.2500 N",
        "** Lon = 160.5",
        "** Station: P1",
        "# nquan = 3",
        f"# nvalues = {len(z)}",
        "# name 0 = depFM: Depth [fresh water, m]",
        "# name 1 = t068C: Temperature [IPTS-68, deg C]",
        "# name 2 = sal11: Salinity, Practical, 2 [PSU]",
        "# start_time = Aug 18 2019 02:30:00 [Instrument's time stamp, header]",
        f"# bad_flag = {BAD:.3e}",
        "# file_type = ascii",
        "*END*",
    ]
    return header + rows([z, t, s], bad_rows={5})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory", type=Path)
    args = parser.parse_args()
    args.directory.mkdir(parents=True, exist_ok=True)
    data = np.load(Path(gsw.__file__).parent / "tests" / "gsw_cv_v3_0.npz")
    files = {"st01.cnv": ship_cast(0, data), "st02.cnv": ship_cast(1, data), "profiler.cnv": profiler_cast()}
    for name, lines in files.items():
        (args.directory / name).write_bytes(("\r\n".join(lines) + "\r\n").encode())


if __name__ == "__main__":
    main()

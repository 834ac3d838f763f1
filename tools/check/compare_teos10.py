#!/usr/bin/python3
"""Compares a pycnova result with TEOS-10 (Debian's python3-gsw), level by level and in summary.

    /usr/bin/python3 tools/check/compare_teos10.py --run build/pycnova        # the example profile
    /usr/bin/python3 tools/check/compare_teos10.py output_pycnova.dat [--lat 11 --lon 142]

With --run the program is run in a temporary directory on the input profile (by default the
bundled example, a cast at 11 N 142 E) and its result table is compared; otherwise the table
given is read. Depth, practical salinity and in-situ temperature come from the table itself.

TEOS-10 side: sea pressure from depth with gsw.p_from_z; Absolute Salinity and Conservative
Temperature with gsw.SA_from_SP and gsw.CT_from_t; in-situ density with gsw.rho_t_exact; dynamic
height anomaly with gsw.geo_strf_dyn_height relative to the deepest level. pycnova's geopotential
anomaly D is the same kind of quantity (m2/s2), but against its own reference ocean, practical
salinity 35 at in-situ temperature 0 deg C, where TEOS-10 takes Absolute Salinity 35.16504 g/kg at
Conservative Temperature 0. The difference is split into three parts that add up to it:
  reference ocean  the two references integrated over pressure: a function of pressure alone,
                   the same at every station, so it cancels in differences between stations;
  integration      gsw's integration on a fine pressure grid against the trapezoid rule at the
                   levels, which pycnova uses;
  like-for-like    pycnova's D against the TEOS-10 anomaly with pycnova's reference and rule:
                   what the simplified equation of state and pressure cost, itself split into
                   pressure (TEOS-10's anomalies over pycnova's pressures, its own density
                   times gravity times depth, against those of gsw.p_from_z) and equation of
                   state (the rest).
Exit status 0, 1 when the result cannot be had, 2 for a bad command line.
"""
import argparse
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import gsw
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from result_table import TableError, read_table  # noqa: E402

PROGRAM = "compare_teos10.py"
EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "input_example_pycnova.dat"
INPUT_NAME = "input_example_pycnova.dat"
RESULT_NAME = "output_pycnova.dat"
EXAMPLE_LATITUDE = 11.0    # the bundled cast [deg N]
EXAMPLE_LONGITUDE = 142.0  # [deg E]
PA_PER_DBAR = 1.0e4
REF_SALINITY = 35.0        # pycnova's reference ocean: practical salinity
REF_TEMPERATURE = 0.0      # and in-situ temperature [deg C]


class Failure(Exception):
    """The comparison cannot be made; the text says why."""


def upward_trapezoid(delta, pressure_pa):
    """Integral of delta over pressure from each level to the last, trapezoid rule at the levels."""
    steps = 0.5 * (delta[1:] + delta[:-1]) * (pressure_pa[1:] - pressure_pa[:-1])
    return np.append(np.cumsum(steps[::-1])[::-1], 0.0)


def teos10(table, lat, lon):
    """TEOS-10's values at the levels of the table, keyed by name (see the module text)."""
    p = gsw.p_from_z(-table.z, lat)  # sea pressure [dbar]
    if np.any(~np.isfinite(p)) or np.any(np.diff(p) <= 0):
        raise Failure("depths must be finite and increase from level to level for TEOS-10")
    sa = gsw.SA_from_SP(table.S, p, lon, lat)
    ct = gsw.CT_from_t(sa, table.T, p)
    pa = p * PA_PER_DBAR
    sa_ref = gsw.SR_from_SP(REF_SALINITY)  # 35.16504 g/kg, the same salinity as TEOS-10's own
    ct_ref = gsw.CT_from_t(sa_ref, REF_TEMPERATURE, p)  # in-situ 0 deg C, about -0.4 at 5000 dbar
    specvol = gsw.specvol(sa, ct, p)
    standard = upward_trapezoid(gsw.specvol_anom_standard(sa, ct, p), pa)
    own_delta = specvol - gsw.specvol(sa_ref, ct_ref, p)
    own_reference = upward_trapezoid(own_delta, pa)
    return {
        "p": p,
        "rho": gsw.rho_t_exact(sa, table.T, p),
        "psi": gsw.geo_strf_dyn_height(sa, ct, p, p_ref=p[-1]),
        "psi_trapezoid": standard,
        "psi_own_reference": own_reference,
        # The same anomalies over pycnova's own pressures: what its pressure alone changes.
        "psi_own_reference_pycnova_p": upward_trapezoid(own_delta, table.p),
    }


def run_program(command, input_path):
    """Runs pycnova on the input in a temporary directory, Enter at the pause; reads its table."""
    with tempfile.TemporaryDirectory(prefix="compare_teos10.") as where:
        shutil.copyfile(input_path, Path(where) / INPUT_NAME)
        # The program runs elsewhere: paths in the command are taken from here.
        words = [str(Path(w).resolve()) if "/" in w and Path(w).exists() else w
                 for w in shlex.split(command)]
        try:
            done = subprocess.run(words, cwd=where, input=b"\n", capture_output=True,
                                  timeout=120)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise Failure(f"{command}: {error}") from None
        if done.returncode != 0:
            report = done.stderr.decode(errors="replace").strip().splitlines()
            raise Failure(f"{command} ended with status {done.returncode}"
                          + (f": {report[0]}" if report else ""))
        return read_table(Path(where) / RESULT_NAME)


def level_lines(table, teos):
    """The level-by-level table."""
    raw = table.D - teos["psi"]
    like = table.D - teos["psi_own_reference"]
    yield ("   z[m] p_pyc[dbar] p_TEOS[dbar]  rho_pyc rho_TEOS  d_rho |    D_pyc   Psi_std    d_raw"
           "  Psi_ownref  d_like")
    for i in range(len(table)):
        yield (f"{table.z[i]:7.1f} {table.p[i] / PA_PER_DBAR:11.2f} {teos['p'][i]:12.2f}"
               f" {table.rho[i]:8.3f} {teos['rho'][i]:8.3f} {table.rho[i] - teos['rho'][i]:+6.3f} |"
               f" {table.D[i]:8.3f} {teos['psi'][i]:9.3f} {raw[i]:+8.3f}"
               f" {teos['psi_own_reference'][i]:11.3f} {like[i]:+7.3f}")


def worst(values, depth):
    """The largest difference in size, with its sign and its depth."""
    i = int(np.nanargmax(np.abs(values)))
    return f"{values[i]:+.3f} at {depth[i]:.0f} m"


def summary_lines(table, teos, lat, lon):
    """The summary: density differences, then the geopotential anomaly at the top level and its parts."""
    z = table.z
    d_rho = table.rho - teos["rho"]
    d_p = table.p / PA_PER_DBAR - teos["p"]
    raw = table.D - teos["psi"]
    reference = teos["psi_own_reference"] - teos["psi_trapezoid"]
    integration = teos["psi_trapezoid"] - teos["psi"]
    like = table.D - teos["psi_own_reference"]
    pressure = teos["psi_own_reference_pycnova_p"] - teos["psi_own_reference"]
    state = table.D - teos["psi_own_reference_pycnova_p"]
    top = 0

    def share(part):
        return f"{100 * part / teos['psi'][top]:+.1f} % of TEOS-10's"

    yield (f"{len(table)} levels, {z[0]:.0f} to {z[-1]:.0f} m, at {lat:g} N {lon:g} E; "
           "pycnova's values from its result table (3 decimals)")
    yield "in-situ density, pycnova - TEOS-10 [kg/m3]:"
    yield (f"  mean {np.mean(d_rho):+.3f}, rms {np.sqrt(np.mean(d_rho ** 2)):.3f}, "
           f"largest {worst(d_rho, z)}; at the surface {d_rho[0]:+.3f}")
    yield f"pressure, pycnova - TEOS-10 [dbar]: largest {worst(d_p, z)}"
    yield f"geopotential anomaly of the top level ({z[top]:.0f} m) relative to the deepest [m2/s2]:"
    yield f"  pycnova D                                          {table.D[top]:9.3f}"
    yield f"  TEOS-10 dynamic height anomaly (gsw)               {teos['psi'][top]:9.3f}"
    yield f"  TEOS-10 against pycnova's reference, trapezoid     {teos['psi_own_reference'][top]:9.3f}"
    yield f"  raw difference, pycnova - TEOS-10                  {raw[top]:+9.3f}  {share(raw[top])}"
    yield f"    reference ocean (pressure alone, cancels)        {reference[top]:+9.3f}"
    yield f"    integration (trapezoid at the levels)            {integration[top]:+9.3f}"
    yield f"    like-for-like (equation of state, pressure)      {like[top]:+9.3f}  {share(like[top])}"
    yield f"      pressure (rho g z against gsw.p_from_z)        {pressure[top]:+9.3f}"
    yield f"      equation of state                              {state[top]:+9.3f}"
    yield f"largest difference over the levels [m2/s2]: raw {worst(raw, z)}, like-for-like {worst(like, z)}"


def main(argv=None):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split("\n\n")[0])
    parser.add_argument("result", nargs="?", default=RESULT_NAME, help="result table to compare")
    parser.add_argument("--run", metavar="COMMAND",
                        help="run this pycnova (a command line, e.g. 'wine pycnova.exe') instead")
    parser.add_argument("--input", default=str(EXAMPLE), help="input profile for --run (the example)")
    parser.add_argument("--lat", type=float, default=EXAMPLE_LATITUDE, help="latitude [deg N]")
    parser.add_argument("--lon", type=float, default=EXAMPLE_LONGITUDE, help="longitude [deg E]")
    parser.add_argument("--summary", action="store_true", help="the summary only, no level table")
    args = parser.parse_args(argv)
    try:
        table = run_program(args.run, args.input) if args.run else read_table(args.result)
        if table.not_finite:
            raise Failure("the table holds values that are not finite or too wide: "
                          + ", ".join(f"{k} ({v})" for k, v in table.not_finite.items()))
        if len(table) < 2:
            raise Failure("at least two levels are needed")
        teos = teos10(table, args.lat, args.lon)
    except (TableError, Failure) as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{PROGRAM}: {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    if not args.summary:
        for line in level_lines(table, teos):
            print(line)
        print()
    for line in summary_lines(table, teos, args.lat, args.lon):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Reads pycnova's result table, output_pycnova.dat, for the tools beside this file.

The table is a 60-character header line and one line per level of six fields, each a blank and
18 characters (3 decimals), with CR LF line ends. Fields too wide for their 18 columns hold
asterisks; they are read as NaN and counted, as are infinities, so that a tool can say so.
"""
import math
import re
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

HEADER = "   z[m]      S  T[oC]   rho[kg/m3]        p[Pa]     D[m2/s2]"
COLUMNS = ("z", "S", "T", "rho", "p", "D")  # m, practical salinity, deg C, kg/m3, Pa, m2/s2
FIELD_WIDTH = 19  # a blank and an 18-character number
NUMBER = re.compile(r"-?[0-9]+\.[0-9]{3}")
WORDS = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}


class TableError(Exception):
    """The file is not a readable result table; the text names the file and the line."""


@dataclass
class Table:
    z: np.ndarray    # depth [m]
    S: np.ndarray    # practical salinity
    T: np.ndarray    # in-situ temperature [deg C]
    rho: np.ndarray  # in-situ density [kg/m3]
    p: np.ndarray    # pressure [Pa]
    D: np.ndarray    # geopotential anomaly relative to the last level [m2/s2]
    not_finite: dict = field(default_factory=dict)  # column -> count of NaN, infinite or overflowed fields

    def __len__(self):
        return len(self.z)


def read_table(path):
    """Reads a result table; raises TableError with the file and line of the first fault."""
    path = Path(path)
    try:
        data = path.read_bytes()
    except OSError as error:
        raise TableError(f"{path}: {error.strerror}") from None
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as error:
        raise TableError(f"{path}: byte {error.start + 1} is not ASCII") from None
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    if not lines or lines[0] != HEADER:
        raise TableError(f"{path}: line 1: not the header of a pycnova result table")
    if len(lines) < 2:
        raise TableError(f"{path}: no data lines")
    rows = [parse_line(path, number, line) for number, line in enumerate(lines[1:], start=2)]
    columns = np.array(rows, dtype=float).T
    not_finite = {name: int(np.count_nonzero(~np.isfinite(column)))
                  for name, column in zip(COLUMNS, columns)}
    return Table(*columns, not_finite={k: v for k, v in not_finite.items() if v})


def parse_line(path, number, line):
    """The six numbers of one data line."""
    if len(line) != len(COLUMNS) * FIELD_WIDTH:
        raise TableError(f"{path}: line {number}: {len(line)} characters, not "
                         f"{len(COLUMNS) * FIELD_WIDTH}")
    values = []
    for index, name in enumerate(COLUMNS):
        text = line[index * FIELD_WIDTH:(index + 1) * FIELD_WIDTH]
        token = text.strip()
        if text[0] != " " or (token and " " in token):
            raise TableError(f"{path}: line {number}: column {name} is not a right-justified field")
        if NUMBER.fullmatch(token):
            values.append(float(token))
        elif token in WORDS:
            values.append(WORDS[token])
        elif token == "*" * (FIELD_WIDTH - 1):
            values.append(math.nan)  # too wide for the field
        else:
            raise TableError(f"{path}: line {number}: column {name} holds {token!r}, not a number")
    return values

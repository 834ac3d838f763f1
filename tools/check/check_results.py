#!/usr/bin/python3
"""An independent computation of pycnova's result table, to check result files against.

It shares no code with the program: the equation of state and the integration are written out
again with Python floats (IEEE double, no fused operations) and struct-based rounding to single
precision where the program holds a value as float, and every number is rendered from its exact
binary value with the decimal module. Standard library only.

  check_results.py [--levels all] INPUT          print the result table computed from INPUT
  check_results.py [--levels all] INPUT RESULT   compare RESULT with it byte for byte (status 1 if not)
  check_results.py [--levels all] --csv TABLE RESULT
                                      check pycnova-batch's CSV RESULT of the CSV TABLE: every input
                                      row's columns kept, every computed quantity the same double
  check_results.py --self-test        check this script against the documented worked values

With --skip-missing (before --csv), a level with a NaN or an empty field is missing; with
--reference-depth DEPTH the geopotential anomaly is relative to the first valid level of that depth.
A missing result is NaN. With --pressure, the first number of each level of INPUT is a sea pressure
[dbar], as pycnova-batch --pressure takes it; a TABLE with a pressure column and none of depth is
taken so alike.

INPUT is a plain profile (a header line, then one level per line). --levels all takes every level
given in place of the first 98; the geopotential anomaly is then relative to the last level.
"""
import csv
import math
import struct
import sys
from decimal import ROUND_HALF_EVEN, Context, Decimal
from fractions import Fraction

LEVEL_COUNT = 98
HEADER = "   z[m]      S  T[oC]   rho[kg/m3]        p[Pa]     D[m2/s2]"


# ---- single precision ------------------------------------------------------------------------------

def f32(x):
    """x (a double) rounded once to the nearest single-precision value, widened back."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def f32_next(x, up):
    bits = struct.unpack("<I", struct.pack("<f", x))[0]
    bits += 1 if (x >= 0) == up else -1
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def f32_of(decimal_text):
    """The single-precision value nearest to a decimal literal, ties to even, without the double
    rounding of going through the nearest double first."""
    exact = Fraction(decimal_text)
    best = f32(float(decimal_text))
    for other in (f32_next(best, True), f32_next(best, False)):
        d_best, d_other = abs(Fraction(best) - exact), abs(Fraction(other) - exact)
        even = struct.unpack("<I", struct.pack("<f", other))[0] % 2 == 0
        if d_other < d_best or (d_other == d_best and even):
            best = other
    return best


# ---- the equation of state and the profile ---------------------------------------------------------

GRAVITY = f32_of("9.806")
RHO_REF = 1025.0
PA_TO_BAR = f32_of("1e-5")
W0, W1, W2, W3, W4, W5 = (f32_of(c) for c in ("-0.157406", "6.793952e-2", "9.095290e-3", "1.001685e-4",
                                              "1.120083e-6", "6.536332e-9"))
A0, A1, A2, A3, A4 = (f32_of(c) for c in ("0.824493", "4.0899e-3", "7.6438e-5", "8.2467e-7", "5.3875e-9"))
B0, B1, B2 = (f32_of(c) for c in ("-5.72466e-3", "1.0227e-4", "1.6546e-6"))
SQ = f32_of("4.8314e-4")
CP, C0, CT, CT2, CS = (f32_of(c) for c in ("0.0821", "1449.1", "4.55", "0.045", "1.34"))
PA_PER_BAR = f32_of("100000")


def divide(a, b):
    """IEEE division: Python raises where the program gets an infinity or a NaN."""
    if b != 0 or math.isnan(b):
        return a / b
    if a == 0 or math.isnan(a):
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def density(T, S, Z):
    """In-situ density minus 1000 [kg/m3], each operation rounded as the program must round it."""
    T2 = T * T
    T3 = T2 * T
    T4 = T3 * T
    P = f32(((GRAVITY * RHO_REF) * Z) * PA_TO_BAR)  # bar, held in single precision

    rho = (W1 * T) + W0
    rho = rho - (W2 * T2)
    rho = rho + (W3 * T3)
    rho = rho - (W4 * T4)
    rho = rho + ((W5 * T4) * T)

    A = A0 - (A1 * T)
    A = A + (A2 * T2)
    A = A - (A3 * T3)
    A = A + (A4 * T4)
    q = math.sqrt(abs(S)) * abs(S)
    B = (B1 * T) + B0
    B = B - (B2 * T2)
    rho = rho + (A * S)
    rho = rho + (B * q)
    rho = rho + ((SQ * S) * S)

    # Products and sums of two floats formed in double and rounded once to single are the
    # correctly rounded single-precision results.
    y = f32(CP * P)
    y = f32(y + C0)
    C = y + (CT * T)
    C = C - (CT2 * T2)
    C = C + (CS * (S - 35.0))

    u = f32(PA_PER_BAR * P)
    k = C * C
    v = divide(u, k)
    w = divide(P + P, k)
    w = 1.0 - w
    return rho + (v * w)


def depth_of_pressure(p, s, t):
    """The depth whose pressure by the program's rule, (density * g) * depth, is p [Pa]: the fixed
    point of z = p / (density(z) * g) from a column of 1025 kg/m3; NaN where any input is."""
    if math.isnan(p) or math.isnan(s) or math.isnan(t):
        return math.nan
    z, before = p / (1025.0 * GRAVITY), None
    for _ in range(64):
        step = p / ((density(t, s, z) + 1000.0) * GRAVITY)
        if step == z:
            return z
        if step == before:
            return min(z, step, key=lambda x: (abs((density(t, s, x) + 1000.0) * GRAVITY * x - p), x))
        before, z = z, step
    return z


def quantities(levels):
    """RHO, PRES, RHOO, DELTA and D of every level of [(Z, S, T), ...], any number of levels."""
    n = len(levels)
    RHO, PRES, RHOO, DELTA, D = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n
    for i, (Z, S, T) in enumerate(levels):
        RHO[i] = density(T, S, Z) + 1000.0
        PRES[i] = (RHO[i] * GRAVITY) * Z
        RHOO[i] = density(0.0, 35.0, Z) + 1000.0
        DELTA[i] = divide(1.0, RHO[i]) - divide(1.0, RHOO[i])
    for i in range(n - 2, -1, -1):
        D[i] = D[i + 1] + ((0.5 * (DELTA[i + 1] + DELTA[i])) * (PRES[i + 1] - PRES[i]))
    return RHO, PRES, RHOO, DELTA, D


def valid_quantities(levels, skip_missing=False, reference_depth=None, reference_pressure=None):
    """quantities() with missing levels (a NaN depth, salinity or temperature, when skip_missing)
    left out and the anomaly taken from the level of reference_depth or reference_pressure [Pa]
    (None: the last valid level), or from the point between the first two valid levels in a row that
    enclose it; NaN at missing levels, below the reference, and everywhere for D without one."""
    n = len(levels)
    valid = [i for i, level in enumerate(levels) if not (skip_missing and any(map(math.isnan, level)))]
    columns = [[math.nan] * n for _ in range(5)]
    if not valid:
        return columns
    each = quantities([levels[i] for i in valid])  # D of this is not used: only the level's own four
    for k, i in enumerate(valid):
        for c in range(4):
            columns[c][i] = each[c][k]
    RHO, PRES, RHOO, DELTA, _ = columns
    given = reference_depth if reference_pressure is None else reference_pressure
    coordinate = [levels[i][0] if reference_pressure is None else PRES[i] for i in range(n)]
    if given is None:
        ref, start = valid[-1], 0.0
    else:
        ref = next((i for i in valid if coordinate[i] == given), None)
        start = 0.0
        if ref is None:
            pair = next(((a, b) for a, b in zip(valid, valid[1:]) if coordinate[a] < given < coordinate[b]), None)
            if pair is None:
                return columns
            a, b = pair
            if reference_pressure is None:
                along = (given - levels[a][0]) / (levels[b][0] - levels[a][0])
                p_ref = PRES[a] + along * (PRES[b] - PRES[a])
            else:
                p_ref = given
            fraction = (p_ref - PRES[a]) / (PRES[b] - PRES[a])
            delta_ref = DELTA[a] + fraction * (DELTA[b] - DELTA[a])
            ref, start = a, 0.0 + ((0.5 * (delta_ref + DELTA[a])) * (p_ref - PRES[a]))
    above = [i for i in valid if i <= ref]
    columns[4][ref] = start
    for below, i in zip(above[::-1], above[-2::-1]):
        columns[4][i] = columns[4][below] + ((0.5 * (DELTA[below] + DELTA[i])) * (PRES[below] - PRES[i]))
    return columns


def profile(levels):
    """RHO, PRES and D of every level of [(Z, S, T), ...]."""
    RHO, PRES, _, _, D = quantities(levels)
    return RHO, PRES, D


# ---- rendering -------------------------------------------------------------------------------------

EXACT = Context(prec=2000)


def fixed(x, w=18, d=3):
    """x rounded from its exact binary value to d decimals, halves to even, right-justified in w."""
    if math.isnan(x):
        text = "NaN"
    elif math.isinf(x):
        text = "Infinity" if x > 0 else "-Infinity"
    else:
        q = Decimal(x).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_EVEN, context=EXACT)
        if q.is_zero():
            q = q.copy_abs()
        text = format(q, "f")
        if d == 0:
            text += "."
    return "*" * w if len(text) > w else text.rjust(w)


def table(levels, skip_missing=False, reference_depth=None):
    if skip_missing or reference_depth is not None:
        RHO, PRES, _, _, D = valid_quantities(levels, skip_missing, reference_depth)
    else:
        RHO, PRES, D = profile(levels)
    lines = [HEADER]
    for i, (Z, S, T) in enumerate(levels):
        lines.append("".join(" " + fixed(v) for v in (Z, S, T, RHO[i], PRES[i], D[i])))
    return "".join(line + "\r\n" for line in lines).encode("ascii")


# ---- input -----------------------------------------------------------------------------------------

def by_pressure(levels):
    """[(P, S, T), ...] with each sea pressure P [dbar] replaced by its depth."""
    return [(depth_of_pressure(P * 1e4, S, T), S, T) for P, S, T in levels]


def read_levels(path, count=LEVEL_COUNT):
    """A plain profile: a header line, then one level per line, its first three numbers; `count`
    levels, or every level given when it is None."""
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").splitlines()[1:]
    levels = []
    for number, line in enumerate(lines, start=2):
        fields = line.replace(",", " ").split()
        if not fields:
            continue
        if len(fields) < 3:
            sys.exit(f"{path}:{number}: not a plain level line (three numbers): {line!r}")
        levels.append(tuple(float(f) for f in fields[:3]))
        if len(levels) == count:
            return levels
    if count is None and levels:
        return levels
    sys.exit(f"{path}: {len(levels)} levels, {count or 1} needed")


# ---- tables of casts -------------------------------------------------------------------------------

COMPUTED = ["density", "pressure", "reference_density", "specific_volume_anomaly", "geopotential_anomaly"]


def bits(x):
    return struct.pack("<d", x)


def significant_digits(text):
    """The digits of a decimal's significand without leading or trailing zeros: "0.0250" -> "25"."""
    mantissa = text.lower().lstrip("+-").split("e")[0].replace(".", "")
    return mantissa.strip("0")


def same_value(x, y):
    return (math.isnan(x) and math.isnan(y)) or bits(x) == bits(y)


def check_csv(table_path, result_path, count, skip_missing=False, reference_depth=None):
    """pycnova-batch's CSV of a table: for every cast that it holds, its rows in the input's order
    with the input's columns as written (in a table by pressure, one named like a
    computed column carried as NAME_input)
    and each computed column the same double as computed here.
    Returns the list of problems and the number of casts checked."""
    with open(table_path, newline="") as f:
        table = list(csv.reader(f))
    with open(result_path, newline="") as f:
        result = list(csv.reader(f))
    problems = []
    header = table[0]
    names = [name.strip().lower() for name in header]
    pressure = "depth" not in names and "pressure" in names
    # A table by pressure carries a column named like a computed one with "_input" after its name.
    carried = [name.strip() + "_input" if pressure and name.strip() in COMPUTED else name for name in header]
    if result[0] != carried + COMPUTED:
        return [f"header {result[0]!r}"], 0
    vertical = "pressure" if pressure else "depth"
    cast, z, s, t = (names.index(n) for n in ("cast", vertical, "salinity", "temperature"))
    casts = []  # [id, rows] in order, a cast being its consecutive rows
    for row in table[1:]:
        if not any(field.strip() for field in row):
            continue
        if not casts or casts[-1][0] != row[cast]:
            casts.append([row[cast], []])
        casts[-1][1].append(row)
    got = {}
    for row in result[1:]:
        got.setdefault(row[cast], []).append(row)
    checked = 0
    for name, rows in casts:
        if name not in got:
            continue  # a failed cast: pycnova-batch names it on standard error
        rows = rows if count is None else rows[:count]
        out = got.pop(name)
        if len(out) != len(rows):
            problems.append(f"cast {name}: {len(out)} rows, {len(rows)} expected")
            continue
        def number(text):
            return math.nan if skip_missing and not text.strip() else float(text)
        levels = [(number(r[z]), number(r[s]), number(r[t])) for r in rows]
        if pressure:
            levels = by_pressure(levels)
        if skip_missing or reference_depth is not None:
            want = list(zip(*valid_quantities(levels, skip_missing, reference_depth)))
        else:
            want = list(zip(*quantities(levels)))
        for i, (row, o) in enumerate(zip(rows, out)):
            if o[: len(row)] != row:
                problems.append(f"cast {name}, level {i + 1}: input columns {o[:len(row)]!r}, want {row!r}")
            for column, text, w in zip(COMPUTED, o[len(row):], want[i]):
                # The same double, written with no more digits than the shortest decimal that reads
                # back as it (Python's repr is that decimal).
                shortest = math.isfinite(w) and significant_digits(text) == significant_digits(repr(w))
                if not same_value(float(text), w) or not (shortest or not math.isfinite(w)):
                    problems.append(f"cast {name}, level {i + 1}: {column} {text}, want {w!r}")
        checked += 1
    problems.extend(f"cast {name}: not in the table" for name in got)
    return problems, checked


# ---- the documented worked values ------------------------------------------------------------------

DENSITY_CASES = [  # T, S, Z, density minus 1000
    (0, 35, 0, "28.106331071638472"),
    (10, 35, 1000, "31.429020753999385"),
    (20, 0, 0, "-1.7936805045196706"),
    (0, 0, 5000, "23.950899711507599"),
    (0, 35, 1000, "32.838342301549531"),
    (0, 35, 5000, "50.721863081013595"),
    (2, 34.7, 4000, "45.818982450378215"),
    (4, -5, 100, "-3.6163715076321594"),
    (3, 35, -100, "27.414672336512986"),
    (1, 35.9, 0, "28.769663094707813"),
    (0, 0, 0, "-0.1574060022830963"),
]
THREE_LEVELS = [(0, 35.0, 20), (500, 34.8, 8), (1000, 34.6, 4)]
THREE_LEVEL_RESULTS = [  # RHO, PRES, D
    ("1024.7630049177883", "0", "15.005682048395389"),
    ("1029.3913809004132", "5047105.8148965985", "4.3937384231000616"),
    ("1032.0919514209743", "10120693.423658499", "0"),
]
RENDERINGS = [
    (0.0625, "0.062"), (0.1875, "0.188"), (0.4375, "0.438"), (2.0005, "2.001"), (1.0005, "1.000"),
    (0.9995, "1.000"), (1234.5675, "1234.568"), (1234.5665, "1234.566"), (-0.0004, "0.000"),
    (-0.0005, "-0.001"), (-0.0, "0.000"), (99999999999999.98, "99999999999999.984"),
    (100000000000000.0, "*" * 18), (-9999999999999.998, "-9999999999999.998"),
    (-10000000000000.0, "*" * 18), (math.inf, "Infinity"), (-math.inf, "-Infinity"), (math.nan, "NaN"),
    (1026.123456, "1026.123"), (100663.1, "100663.100"),
]


def self_test():
    failures = []
    for T, S, Z, want in DENSITY_CASES:
        got = density(float(T), float(S), float(Z))
        if got != float(want):
            failures.append(f"density({T}, {S}, {Z}) = {got!r}, want {want}")
    RHO, PRES, D = profile([tuple(map(float, level)) for level in THREE_LEVELS])
    for i, want in enumerate(THREE_LEVEL_RESULTS):
        for name, got, w in zip(("RHO", "PRES", "D"), (RHO[i], PRES[i], D[i]), want):
            if got != float(w):
                failures.append(f"{name}({i + 1}) = {got!r}, want {w}")
    for x, want in RENDERINGS:
        if fixed(x) != want.rjust(18):
            failures.append(f"fixed({x!r}) = {fixed(x)!r}, want {want!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print("self-test:", "FAILED" if failures else "all worked values hold")
    return 1 if failures else 0


def compare(expected, path):
    with open(path, "rb") as f:
        actual = f.read()
    if actual == expected:
        print(f"{path}: identical, {len(actual)} bytes")
        return 0
    want, got = expected.split(b"\n"), actual.split(b"\n")
    for number, (w, g) in enumerate(zip(want, got), start=1):
        if w != g:
            print(f"{path}: line {number} differs\n  want {w!r}\n  got  {g!r}", file=sys.stderr)
            return 1
    print(f"{path}: {len(actual)} bytes, {len(expected)} expected", file=sys.stderr)
    return 1


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    count = LEVEL_COUNT
    if argv[:1] == ["--levels"] and len(argv) > 1:
        count = None if argv[1] == "all" else int(argv[1])
        argv = argv[2:]
    skip_missing, reference_depth, pressure = False, None, False
    while argv[:1] in (["--skip-missing"], ["--reference-depth"], ["--pressure"]):
        if argv[0] == "--skip-missing":
            skip_missing, argv = True, argv[1:]
        elif argv[0] == "--pressure":
            pressure, argv = True, argv[1:]
        else:
            reference_depth, argv = float(argv[1]), argv[2:]
    if argv[:1] == ["--csv"] and len(argv) == 3:
        problems, checked = check_csv(argv[1], argv[2], count, skip_missing, reference_depth)
        for problem in problems[:20]:
            print(f"{argv[2]}: {problem}", file=sys.stderr)
        if not problems:
            print(f"{argv[2]}: {checked} casts, every value as computed here")
        return 1 if problems else 0
    if len(argv) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    levels = read_levels(argv[0], count)
    expected = table(by_pressure(levels) if pressure else levels, skip_missing, reference_depth)
    if len(argv) == 1:
        sys.stdout.buffer.write(expected)
        return 0
    return compare(expected, argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

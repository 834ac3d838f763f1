"""The user-facing extras: the result-table reader of tools/, the profile picture, the TEOS-10
comparison and the manual page, run as a user runs them."""
import re
import shlex
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TOOLS = ROOT / "tools"
sys.path[:0] = [str(TOOLS / "check"), str(TOOLS / "plot")]
np = pytest.importorskip("numpy")
from result_table import HEADER, TableError, read_table  # noqa: E402

# The three-level worked example of the profile computation, as the table writes it.
WORKED = [
    (0, 35.0, 20, 1024.7630049177883, 0, 15.005682048395389),
    (500, 34.8, 8, 1029.3913809004132, 5047105.8148965985, 4.3937384231000616),
    (1000, 34.6, 4, 1032.0919514209743, 10120693.423658499, 0),
]
WORKED_LINES = [
    "              0.000             35.000             20.000           1024.763              0.000"
    "             15.006",
    "            500.000             34.800              8.000           1029.391        5047105.815"
    "              4.394",
    "           1000.000             34.600              4.000           1032.092       10120693.424"
    "              0.000",
]


def field(x):
    return " " + f"{x:.3f}".rjust(18)


def table_bytes(lines, end="\r\n"):
    return ("".join(line + end for line in [HEADER] + lines)).encode()


def tool(name, *args, cwd):
    return subprocess.run([sys.executable, str(next(TOOLS.glob(f"*/{name}"))), *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def real_result(run):
    """The result table of a real run on the bundled example profile."""
    run.put_input()
    done = run()
    assert done.returncode == 0, done.stderr
    return run.result


# ---- the result table reader -------------------------------------------------------------------

def test_reader_takes_every_column_as_written(tmp_path):
    path = tmp_path / "output_pycnova.dat"
    odd = "".join(field(v) for v in (1, 2, 3)) + " " + "NaN".rjust(18) + " " + "-Infinity".rjust(18) \
        + " " + "*" * 18
    path.write_bytes(table_bytes(WORKED_LINES + [odd]))
    table = read_table(path)
    assert len(table) == 4
    assert list(table.z[:3]) == [0, 500, 1000] and list(table.S[:3]) == [35, 34.8, 34.6]
    assert list(table.T[:3]) == [20, 8, 4] and list(table.rho[:3]) == [1024.763, 1029.391, 1032.092]
    assert list(table.p[:3]) == [0, 5047105.815, 10120693.424] and list(table.D[:3]) == [15.006, 4.394, 0]
    assert np.isnan(table.rho[3]) and table.p[3] == -np.inf and np.isnan(table.D[3])
    assert table.not_finite == {"rho": 1, "p": 1, "D": 1}


def test_reader_accepts_lf_line_ends_and_a_last_line_without_end(tmp_path):
    path = tmp_path / "t.dat"
    path.write_bytes(table_bytes(WORKED_LINES, end="\n")[:-1])
    assert list(read_table(path).D) == [15.006, 4.394, 0]


@pytest.mark.parametrize("content, where", [
    (b"", "line 1"),
    (b"z S T rho p D\r\n" + WORKED_LINES[0].encode() + b"\r\n", "line 1"),
    (table_bytes([]), "no data lines"),
    (table_bytes(WORKED_LINES[:1] + [WORKED_LINES[1][:-1]]), "line 3: 113 characters"),
    (table_bytes([WORKED_LINES[0][:-5] + "1.5x "]), "line 2: column D"),
    (table_bytes([WORKED_LINES[0].replace("          1024.763", "          1 024.76")]), "line 2: column rho"),
    (table_bytes([WORKED_LINES[0].replace(" 35.000", " 3.5e+1")]), "line 2: column S"),
    (table_bytes(WORKED_LINES[:2]) + "é".encode(), "not ASCII"),
], ids=["empty", "other-header", "header-only", "short-line", "letters", "inner-blank", "exponent",
        "non-ascii"])
def test_reader_names_the_fault(tmp_path, content, where):
    path = tmp_path / "t.dat"
    path.write_bytes(content)
    with pytest.raises(TableError, match=re.escape(where)):
        read_table(path)


# ---- the profile picture -----------------------------------------------------------------------

def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def test_picture_of_a_real_result(run, tmp_path):
    pytest.importorskip("matplotlib")
    result = real_result(run)
    done = tool("plot_profile.py", result, "-o", tmp_path / "profile.png", "--input",
                run.cwd / "input_example_pycnova.dat", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert png_size(tmp_path / "profile.png") == (1000, 900)


def test_picture_has_depth_downward_in_every_panel(tmp_path):
    """Density, the specific-volume anomaly of each layer and D in dynamic metres, over the whole
    cast and over its upper 1000 m."""
    pytest.importorskip("matplotlib")
    import plot_profile
    path = tmp_path / "t.dat"
    path.write_bytes(table_bytes(WORKED_LINES))
    figure = plot_profile.draw(read_table(path), "title")
    assert len(figure.axes) == 6
    labels = [ax.get_xlabel() for ax in figure.axes[:3]]
    assert "density" in labels[0] and "specific-volume anomaly [10⁻⁸ m³/kg]" in labels[1]
    assert "geopotential anomaly [dyn m]" in labels[2]
    for ax in figure.axes:
        top, bottom = ax.get_ylim()
        assert top > bottom == 0.0  # the larger depth is at the bottom
    assert [ax.get_ylim()[0] for ax in figure.axes] == [1000.0] * 6  # a cast of 1000 m: both rows whole
    density, anomaly, height = (ax.get_lines()[0] for ax in figure.axes[:3])
    assert list(density.get_ydata()) == list(height.get_ydata()) == [0, 500, 1000]
    assert list(density.get_xdata()) == [1024.763, 1029.391, 1032.092]
    assert np.allclose(height.get_xdata(), [1.5006, 0.4394, 0.0], rtol=1e-15)
    # Each layer's mean from the step of D over its pressures, by the trapezoid rule.
    assert list(anomaly.get_ydata()) == [0, 500, 500, 1000]
    layers = [(15.006 - 4.394) / 5047105.815 * 1e8, (4.394 - 0.0) / (10120693.424 - 5047105.815) * 1e8]
    assert np.allclose(anomaly.get_xdata(), np.repeat(layers, 2), rtol=1e-15)


def test_picture_of_a_deep_cast_shows_its_upper_1000_m_below(run, tmp_path):
    pytest.importorskip("matplotlib")
    import plot_profile
    figure = plot_profile.draw(read_table(real_result(run)))
    assert [ax.get_ylim() for ax in figure.axes] == [(6010.85, 0.0)] * 3 + [(1000.0, 0.0)] * 3
    # The lower row's scales span what lies above 1000 m, not the whole cast.
    density = figure.axes[3].get_xlim()
    assert 1021 < density[0] < density[1] < 1033


def test_picture_of_a_table_with_overflowed_fields_leaves_them_out(tmp_path):
    pytest.importorskip("matplotlib")
    lines = WORKED_LINES[:2] + [WORKED_LINES[2][:-19] + " " + "*" * 18]
    (tmp_path / "t.dat").write_bytes(table_bytes(lines))
    done = tool("plot_profile.py", "t.dat", cwd=tmp_path)
    assert done.returncode == 0
    assert "1 value(s) of D not finite or too wide" in done.stderr
    png_size(tmp_path / "profile.png")


@pytest.mark.parametrize("setup, args, message", [
    (None, [], "output_pycnova.dat: No such file or directory"),
    ("table", ["-o", "missing/dir/p.png"], "missing/dir/p.png: No such file or directory"),
    ("table", ["--input", "none.dat"], "none.dat: No such file or directory"),
], ids=["no-result", "unwritable-png", "no-input"])
def test_picture_failures_end_with_status_1(tmp_path, setup, args, message):
    pytest.importorskip("matplotlib")
    if setup:
        (tmp_path / "output_pycnova.dat").write_bytes(table_bytes(WORKED_LINES))
    done = tool("plot_profile.py", *args, cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr == f"plot_profile.py: {message}\n"
    assert not (tmp_path / "profile.png").exists()


# ---- the comparison with TEOS-10 ---------------------------------------------------------------

def summary_figures(stdout):
    """The numbers of the summary lines about the top level, by the line's first words."""
    figures = {}
    for line in stdout.splitlines():
        found = re.match(r"\s+(\S.*?)\s{2,}([+-]?\d+\.\d{3})(\s|$)", line)
        if found:
            figures[found.group(1)] = float(found.group(2))
    return figures


def compare_table(tmp_path, lines):
    (tmp_path / "output_pycnova.dat").write_bytes(table_bytes(lines))
    done = tool("compare_teos10.py", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    return done


def test_comparison_parts_add_up_and_the_reference_part_cancels_between_stations(tmp_path):
    pytest.importorskip("gsw")
    # A second station at the same depths: pycnova's own reference ocean (S 35, t 0), whose D is 0.
    rhoo = [1028.1063310716386, 1030.4859027889363, 1032.8383423015496]
    ocean = ["".join(field(v) for v in (z, 35, 0, r, r * 9.806 * z, 0)) for z, r in zip((0, 500, 1000), rhoo)]
    stations = [summary_figures(compare_table(tmp_path, lines).stdout) for lines in (WORKED_LINES, ocean)]
    reference = [got["reference ocean (pressure alone, cancels)"] for got in stations]
    assert reference[0] == reference[1]
    # In-situ 0 deg C is colder at depth than Conservative Temperature 0, so its water is denser
    # and the anomaly against it larger.
    assert reference[0] > 0
    for got in stations:
        assert got["raw difference, pycnova - TEOS-10"] == pytest.approx(
            got["pycnova D"] - got["TEOS-10 dynamic height anomaly (gsw)"], abs=0.002)
        assert got["raw difference, pycnova - TEOS-10"] == pytest.approx(
            got["reference ocean (pressure alone, cancels)"] + got["integration (trapezoid at the levels)"]
            + got["like-for-like (equation of state, pressure)"], abs=0.002)
        assert got["like-for-like (equation of state, pressure)"] == pytest.approx(
            got["pycnova D"] - got["TEOS-10 against pycnova's reference, trapezoid"], abs=0.002)
        assert got["like-for-like (equation of state, pressure)"] == pytest.approx(
            got["pressure (rho g z against gsw.p_from_z)"] + got["equation of state"], abs=0.002)


def test_comparison_of_the_worked_example_in_the_right_units(tmp_path):
    pytest.importorskip("gsw")
    done = compare_table(tmp_path, WORKED_LINES)
    rows = [line.split() for line in done.stdout.splitlines()[1:4]]
    # pycnova's pressure in dbar beside TEOS-10's: 5047105.815 Pa is 504.71 dbar, 500 m ~ 503 dbar.
    assert [row[1] for row in rows] == ["0.00", "504.71", "1012.07"]
    assert [abs(float(row[2]) - float(row[1])) < 5 for row in rows] == [True] * 3
    # One equation of state against another: densities within a few hundredths of a kg/m3, the
    # like-for-like geopotential anomaly within a few per cent.
    assert all(abs(float(row[5])) < 0.05 for row in rows)
    got = summary_figures(done.stdout)
    assert got["pycnova D"] == 15.006
    assert abs(got["like-for-like (equation of state, pressure)"]) < 0.05 * 15.006


def test_comparison_runs_the_program_on_the_example(command, tmp_path):
    pytest.importorskip("gsw")
    # The program named by a path relative to where the tool is started.
    name = Path(command[-1]).name
    shutil.copyfile(command[-1], tmp_path / name)
    (tmp_path / name).chmod(0o755)
    done = tool("compare_teos10.py", "--run", shlex.join(command[:-1] + ["./" + name]), "--summary",
                cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("98 levels, 0 to 6011 m, at 11 N 142 E")
    got = summary_figures(done.stdout)
    assert got["pycnova D"] > 0 and got["TEOS-10 dynamic height anomaly (gsw)"] > 0
    assert [p.name for p in tmp_path.iterdir()] == [name]  # worked in a directory of its own


@pytest.mark.parametrize("input_text, message", [
    ("header only\n", "ended with status 24: forrtl: severe (24): end-of-file during read, unit 1"),
    ("header\n10 35 4\n", "ended with status 24"),
], ids=["no-levels", "one-level"])
def test_comparison_reports_a_failed_run(command, tmp_path, input_text, message):
    pytest.importorskip("gsw")
    (tmp_path / "in.dat").write_text(input_text)
    done = tool("compare_teos10.py", "--run", shlex.join(command), "--input", "in.dat", cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr.startswith("compare_teos10.py: ") and message in done.stderr
    assert done.stdout == ""


@pytest.mark.parametrize("lines, message", [
    (WORKED_LINES[:1], "at least two levels are needed"),
    ([WORKED_LINES[1], WORKED_LINES[0]], "depths must be finite and increase from level to level for TEOS-10"),
    (WORKED_LINES[:2] + [WORKED_LINES[2][:-19] + " " + "NaN".rjust(18)],
     "the table holds values that are not finite or too wide: D (1)"),
], ids=["one-level", "upward", "nan"])
def test_comparison_refuses_tables_it_cannot_compare(tmp_path, lines, message):
    pytest.importorskip("gsw")
    (tmp_path / "output_pycnova.dat").write_bytes(table_bytes(lines))
    done = tool("compare_teos10.py", cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr == f"compare_teos10.py: {message}\n"


# ---- the manual page ---------------------------------------------------------------------------

MANUAL = ROOT / "docs" / "pycnova.1"


def test_manual_page_renders_without_warnings():
    if not shutil.which("groff"):
        pytest.skip("groff is not installed")
    done = subprocess.run(["groff", "-man", "-ww", "-Tutf8", str(MANUAL)], capture_output=True, timeout=60)
    assert done.returncode == 0 and done.stderr == b""
    text = done.stdout.decode()
    for section in ("NAME", "SYNOPSIS", "FILES", "INPUT FORMAT", "OUTPUT FORMAT", "THE PAUSE",
                    "EXIT STATUS", "DIAGNOSTICS"):
        assert re.search(rf"^{section}$", re.sub(r".\x08", "", text), re.M), section


def test_manual_page_explains_every_error_of_the_catalogue():
    # The program's numbers are those below 500 of the catalogue's named numbers.
    header = (ROOT / "include" / "pycnova" / "error.hpp").read_text()
    named = header.split("namespace catalogue {")[1].split("}  // namespace catalogue")[0]
    numbers = [n for n in re.findall(r"inline constexpr int [A-Z_]+ = (\d+);", named) if int(n) < 500]
    assert numbers
    diagnostics = MANUAL.read_text().split(".SH DIAGNOSTICS")[1].split(".SH ")[0]
    explained = re.findall(r"^\.B (\d+)$", diagnostics, re.M)
    assert explained == sorted(numbers, key=int)

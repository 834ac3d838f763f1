"""pycnova-batch over malformed tables as archives hold them: rows of the wrong width, quotes left
open, lines without end under a memory limit, every line-end form and a byte-order mark, and text
from the inputs echoed with its control bytes and malformed UTF-8 replaced."""
import os
import re
import resource
import subprocess
from pathlib import Path

import pytest

from conftest import INPUT_NAME, default_signals
from test_batch import SUMMARY, batch, levels_text, perturbed, run_batch  # noqa: F401  the batch fixture
from test_batch_netcdf import netCDF4, netcdf_build, write_grid  # noqa: F401  the NetCDF fixture

HEADER = "cast,depth,salinity,temperature"
LEVELS = [("0", "35.0", "20.0"), ("500", "34.8", "8.0"), ("1000", "34.6", "4.0")]


def rows(cast, levels=LEVELS):
    return [f"{cast},{z},{s},{t}" for z, s, t in levels]


def write(path, lines, end="\n", bom=False):
    data = (end.join(lines) + end).encode("utf-8", "surrogateescape")
    path.write_bytes((b"\xef\xbb\xbf" if bom else b"") + data)


def failures(done):
    """The failure lines of a run, its summary line checked and left off."""
    lines = done.stderr.decode("utf-8", "replace").splitlines()
    assert SUMMARY.fullmatch((lines[-1] + "\n").encode()), done.stderr
    return lines[:-1]


# ---- casts across the units of a table -----------------------------------------------------------

def test_casts_found_by_the_workers_are_the_rows_rule_across_units(batch, tmp_path):
    # Many units, each cut where a cast starts. Casts with every other row's id spoilt (a quote left
    # open: the row stays with its cast, and fails it), wherever a unit's end falls among them; an
    # id met again after another cast (a cast of its own), blank lines and CR LF ends among the rows.
    lines = [HEADER]
    for k in range(1000):
        levels = [(str(10 * i), f"{34 + i / 1000:.3f}", f"{20 - i / 10:.2f}") for i in range(40 + k % 23)]
        cast = rows(f"c{k % 500:03}", levels)
        if k % 7:
            cast = [('"' if i % 2 else "") + row for i, row in enumerate(cast)]
        if k % 41 == 7:
            cast[30] += "\r"
            cast.insert(20, "  ")
        lines += cast
    write(tmp_path / "casts.csv", lines)
    outputs = []
    for extra in ((), ("-j", "5"), ("--tables",)):  # --tables: every row's cast found by the cutter
        out = f"out{len(outputs)}"
        done = run_batch(batch, tmp_path, "casts.csv", "--levels", "all", "-o", out, *extra)
        assert done.returncode == 1, done.stderr
        outputs.append(((tmp_path / out / "casts.out.csv").read_bytes(), failures(done)))
    assert outputs[1] == outputs[0] and outputs[2] == outputs[0]
    assert len(outputs[0][1]) == 857 and all("a quoted field is not closed" in f for f in outputs[0][1])
    assert b"1000 casts, " in done.stderr


# ---- the fields of a row --------------------------------------------------------------------------

@pytest.mark.parametrize("bad,detail", [
    # More fields than the header's: the extra ones would land under the computed columns.
    ("C2,500,34.8,8.0,99,100", "line 6, level 2: 6 fields where the header has 4"),
    ("C2,500,34.8", "line 6, level 2: 3 fields where the header has 4"),
    ('C2,"500,34.8,8.0', 'line 6, column 4, level 2: a quoted field is not closed on its line, at ""500,34.8,8.0"'),
    ('C2,"500"x,34.8,8.0', 'line 6, column 9, level 2: text after the closing quote of a field, at "x,34.8,8.0"'),
    # The cast id itself spoilt: the row is taken as the cast's it stands in, which fails.
    ('"C2,500,34.8,8.0', 'line 6, column 1, level 2: a quoted field is not closed on its line, at ""C2,500,34.8,8.0"'),
])
def test_a_row_that_is_not_the_headers_fields_fails_its_cast_alone(batch, tmp_path, bad, detail):
    c2 = rows("C2")
    c2[1] = bad
    write(tmp_path / "t.csv", [HEADER, *rows("C1"), *c2, *rows("C3")])
    done = run_batch(batch, tmp_path, "t.csv", "--levels", "all")
    assert done.returncode == 1
    assert failures(done) == [
        f"pycnova-batch: t.csv: cast C2: error 59 (list-directed I/O syntax error), {detail}"]
    out = (tmp_path / "t.out.csv").read_text().splitlines()
    assert [line.split(",")[0] for line in out[1:]] == ["C1"] * 3 + ["C3"] * 3
    assert {line.count(",") for line in out} == {8}


def test_every_nan_result_is_written_nan_whatever_its_sign(batch, tmp_path):
    # A NaN read as "-nan" keeps its sign through the arithmetic; a NaN an operation makes is
    # negative on x86; which of two NaNs an operation passes on is the compiler's choice. The
    # results say "nan" for all of them; the fields of the row stay as written.
    levels = [("0", "35", "10"), ("10", "-nan", "10"), ("20", "35", "-NaN"), ("30", "nan", "-nan"), ("40", "35", "9")]
    write(tmp_path / "casts.csv", [HEADER, *rows("a", levels)])
    done = run_batch(batch, tmp_path, "casts.csv", "--levels", "all")
    assert done.returncode == 0, done.stderr
    out = (tmp_path / "casts.out.csv").read_text().splitlines()
    assert [row.split(",")[:4] for row in out[1:]] == [["a", *level] for level in levels]
    results = [row.split(",")[4:] for row in out[1:]]
    assert [[x for x in r if "nan" in x] for r in results] == [["nan"], ["nan"] * 4, ["nan"] * 4, ["nan"] * 4, []]


@pytest.mark.parametrize("bad", ["+-5", "+-inf", " +-5"])
def test_a_number_with_two_signs_fails_its_cast(batch, tmp_path, bad):
    c2 = rows("C2")
    c2[1] = f"C2,500,{bad},8.0"
    write(tmp_path / "t.csv", [HEADER, *rows("C1"), *c2, *rows("C3")])
    done = run_batch(batch, tmp_path, "t.csv", "--levels", "all")
    assert done.returncode == 1
    assert failures(done) == [
        f'pycnova-batch: t.csv: cast C2: error 64 (input conversion error), line 6, column 8, level 2, '
        f'at "{bad.strip()}"']
    out = (tmp_path / "t.out.csv").read_text().splitlines()
    assert [line.split(",")[0] for line in out[1:]] == ["C1"] * 3 + ["C3"] * 3


def test_quoted_fields_as_written_with_commas_quotes_and_blanks(batch, tmp_path):
    casts = [rows('"C,1"'), [f' "say ""hi""" ,{z}, "{s}" ,{t}' for z, s, t in LEVELS], rows('a"b')]
    write(tmp_path / "t.csv", [HEADER] + [r for c in casts for r in c])
    done = run_batch(batch, tmp_path, "t.csv", "--levels", "all", "--tables")
    assert done.returncode == 0, done.stderr
    out = (tmp_path / "t.out.csv").read_text().splitlines()
    assert [line[: line.index(",20.0,") + 5] for line in out[1::3]] == [
        '"C,1",0,35.0,20.0', ' "say ""hi""" ,0, "35.0" ,20.0', 'a"b,0,35.0,20.0']
    assert sorted(p.name for p in (tmp_path / "t.tables").iterdir()) == [
        "000001-C_1.txt", "000002-say__hi_.txt", "000003-a_b.txt"]


def test_a_cast_id_as_read_not_as_written_tells_the_casts_apart(batch, tmp_path):
    # Each cast's rows are followed by rows that begin with its id's text and a comma, but whose
    # own id differs once read: a comma, blanks or quotes that the quoted id keeps.
    pairs = [('"C,1"', "C,1"), ('" x"', " x"), ('"x "', "x "), ('"""q"""', '"q"')]
    write(tmp_path / "t.csv", [HEADER] + [r for quoted, plain in pairs for r in rows(quoted) + rows(plain)])
    done = run_batch(batch, tmp_path, "t.csv", "--levels", "all")
    assert done.returncode == 1, done.stderr  # the rows "C,1,..." have a field too many: cast "C" fails
    assert b"8 casts, " in done.stderr
    assert [f.split(": ")[2] for f in failures(done)] == ["cast C"]
    kept = [r for quoted, plain in pairs for r in rows(quoted) + (rows(plain) if plain != "C,1" else [])]
    out = (tmp_path / "t.out.csv").read_text().splitlines()[1:]
    assert len(out) == len(kept) and all(line.startswith(row + ",") for line, row in zip(out, kept))


def test_an_endless_line_is_passed_over_in_bounded_memory(batch, tmp_path, windows):
    """A quote opened on a line followed by a gigabyte without a line end (a hole in the file, read
    as NUL bytes): the cast fails at that line, the casts after it are computed, and the run stays
    within an address space of 200 MB (a line held whole would need 1 GB). Wine and the sanitizers
    reserve more than that themselves: there the same run goes without the limit."""
    program = Path(batch[-1]).read_bytes()
    limit = not windows and b"__asan_init" not in program and b"__tsan_init" not in program

    def limited():
        default_signals()
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (200 * 2**20, 200 * 2**20))

    def endless(before, after):
        with open(tmp_path / "t.csv", "wb") as f:
            f.write("\n".join(before).encode())
            f.seek(2**30, os.SEEK_CUR)
            f.write("\n".join(["", *after]).encode())
        done = subprocess.run(batch + ["t.csv", "--levels", "all", "-j", "2"], cwd=tmp_path,
                              capture_output=True, timeout=120, preexec_fn=limited)
        assert done.returncode == 1, done.stderr[-2000:]
        out = (tmp_path / "t.out.csv").read_text().splitlines()
        assert [line.split(",")[0] for line in out[1:]] == ["C1"] * 3 + ["C3"] * 3
        return failures(done)

    # The last row without a line end.
    assert endless([HEADER, *rows("C1"), rows("C2")[0], 'C2,"500,34.8,8.0'], rows("C2")[2:] + rows("C3")) == [
        "pycnova-batch: t.csv: cast C2: error 59 (list-directed I/O syntax error), line 6, column 4, level 2: "
        'a line longer than 65536 bytes, at ""500,34.8,8.0' + "?" * 67 + '..."']
    # Without a quote: its first 80 characters echoed.
    assert endless([HEADER, *rows("C1"), "C2,0,35," + "7" * 100], rows("C2")[1:] + rows("C3") + [""]) == [
        "pycnova-batch: t.csv: cast C2: error 59 (list-directed I/O syntax error), line 5, level 1: "
        f'a line longer than 65536 bytes, at "C2,0,35,{"7" * 72}..."']


def test_blank_rows_are_counted_not_held(batch, tmp_path, windows):
    """A quote left open and 144 MiB of blank rows after it (rows of that cast, as far as the cut
    can tell): the rows are counted, never held, so the run stays within an address space of 300 MB
    with every line number right; the casts after them are computed."""
    program = Path(batch[-1]).read_bytes()
    if windows or b"__asan_init" in program or b"__tsan_init" in program:
        pytest.skip("wine and the sanitizers reserve more address space than the limit")
    blank = 144 << 20
    with open(tmp_path / "t.csv", "wb") as f:
        f.write("\n".join([HEADER, *rows("C1"), 'C2,"500,34.8,8.0', ""]).encode())
        f.write(b"\n" * blank)
        f.write("\n".join([*rows("C3"), "C4,0,35.1.2,20.0", ""]).encode())

    def limited():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))

    done = subprocess.run(batch + ["t.csv", "--levels", "all", "-j", "2"], cwd=tmp_path, capture_output=True,
                          timeout=120, preexec_fn=limited)
    assert done.returncode == 1, done.stderr[-2000:]
    assert failures(done) == [
        "pycnova-batch: t.csv: cast C2: error 59 (list-directed I/O syntax error), line 5, column 4, level 1: "
        'a quoted field is not closed on its line, at ""500,34.8,8.0"',
        f"pycnova-batch: t.csv: cast C4: error 64 (input conversion error), line {5 + blank + 4}, column 6, "
        'level 1, at "35.1.2"']
    out = (tmp_path / "t.out.csv").read_text().splitlines()
    assert [line.split(",")[0] for line in out[1:]] == ["C1"] * 3 + ["C3"] * 3


@pytest.mark.parametrize("jobs", ["1", "2"])
def test_a_cast_of_more_rows_than_memory_holds_fails_alone(batch, tmp_path, windows, jobs):
    """Under a 300 MiB address space, a cast of six million rows with every level asked for fails
    out of memory, named with its table and line; the casts around it are computed, and nothing
    else is left."""
    program = Path(batch[-1]).read_bytes()
    if windows or b"__asan_init" in program or b"__tsan_init" in program:
        pytest.skip("wine and the sanitizers reserve more address space than the limit")
    with open(tmp_path / "t.csv", "w") as f:
        f.write("\n".join([HEADER, *rows("C1"), ""]))
        f.write("C2,0,35,10\n" * 6_000_000)
        f.write("\n".join([*rows("C3"), ""]))

    def limited():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))

    done = subprocess.run(batch + ["t.csv", "--levels", "all", "-j", jobs], cwd=tmp_path, capture_output=True,
                          timeout=120, preexec_fn=limited)
    assert done.returncode == 1, done.stderr[-2000:]
    named = failures(done)
    assert len(named) == 1 and re.fullmatch(
        r"pycnova-batch: t\.csv: cast C2: error 98 \(cannot allocate memory for the file buffer - out of memory\), "
        r"line \d+", named[0]), named
    assert done.stderr.decode().splitlines()[-1].startswith("pycnova-batch: 3 casts, 6 levels, 1 failed")
    out = (tmp_path / "t.out.csv").read_text().splitlines()
    assert [line.split(",")[0] for line in out[1:]] == ["C1"] * 3 + ["C3"] * 3
    assert sorted(p.name for p in tmp_path.iterdir()) == ["t.csv", "t.out.csv"]


# ---- line ends and the header ------------------------------------------------------------------------

@pytest.mark.parametrize("end,bom", [("\r\n", False), ("\r", False), ("\n", True), ("\r\n", True), ("\r", True)])
def test_every_line_end_form_and_a_byte_order_mark_give_the_same_results(batch, tmp_path, end, bom):
    lines = [HEADER, *rows("C1"), "", *rows("C2"), *rows("C3")[:2], "C3,1000,34.6,x"]
    write(tmp_path / "lf.csv", lines)
    write(tmp_path / "other.csv", lines, end=end, bom=bom)
    want, got = (run_batch(batch, tmp_path, name, "--levels", "all") for name in ("lf.csv", "other.csv"))
    assert failures(want) == [
        'pycnova-batch: lf.csv: cast C3: error 64 (input conversion error), line 11, column 14, level 3, at "x"']
    assert [line.replace("other.csv", "lf.csv") for line in failures(got)] == failures(want)
    assert (tmp_path / "other.out.csv").read_bytes() == (tmp_path / "lf.out.csv").read_bytes()


@pytest.mark.parametrize("header,reason", [
    ("cast;depth;salinity;temperature",
     'has no column "cast" in its header line; its columns are "cast;depth;salinity;temperature"'),
    ("Cast,Depth,Salinity,Temp,lat",
     'has no column "temperature" in its header line; its columns are "Cast", "Depth", "Salinity", "Temp" and "lat"'),
    ("cast,z,salinity,temperature",
     'has no column "depth" or "pressure" in its header line; its columns are "cast", "z", "salinity" and "temperature"'),
    ("\x1b[2J,depth," + "x" * 100, 'its columns are "?[2J", "depth" and "' + "x" * 80 + '..."'),
    ("," * 20, 'its columns are "", "", "", "", "", "", "", "", "", "", "", "" and 9 more'),
    ('cast,"depth,salinity,temperature', "has a header line that is no row of fields: "
                                         "a quoted field is not closed on its line, column 6"),
])
def test_a_wrong_header_says_which_columns_it_has(batch, tmp_path, header, reason):
    write(tmp_path / "t.csv", [header, "C1,0,35,20"], bom=True)
    done = run_batch(batch, tmp_path, "t.csv")
    assert done.returncode == 2
    assert reason in done.stderr.decode(), done.stderr
    assert done.stderr.decode().startswith("pycnova-batch: t.csv: ")
    assert not (tmp_path / "t.out.csv").exists()


# ---- text from the inputs, echoed ----------------------------------------------------------------------

def test_echoed_text_has_no_control_bytes_nor_malformed_utf8(batch, tmp_path, windows):
    ids = ["\x1b]0;PWNED\x07\x1b[2J", "S\u00fcd-\udcff\udce9", "\u0085x\u00a0y", "n" * 100]
    lines = ["depth,salinity,temperature,cast"]
    for cast_id in ids:
        lines += [f"{z},{s},{t},{cast_id}" for z, s, t in LEVELS[:2]] + [f"1000,34.6,\x1b[31m\udcc0,{cast_id}"]
    write(tmp_path / "t.csv", lines)
    # Cast files whose names hold a line end, an escape and bytes that are no UTF-8: two of them
    # differ only in such a byte, and are two inputs.
    names = [] if windows else [b"a\nb.dat", b"c\x1b[2J.dat", b"caf\xe9.dat", b"caf\xe8.dat"]
    for name in names:
        (tmp_path / os.fsdecode(name)).write_text(levels_text([("1E5.5", "35", "4")]))
    done = run_batch(batch, tmp_path, "t.csv", "--levels", "all", *[os.fsdecode(n) for n in names])
    assert done.returncode == 1
    got = failures(done)
    assert got[:len(names)] == [
        f'pycnova-batch: {name}: error 64 (input conversion error), line 2, column 6, level 1, at "1E5.5"'
        for name in ["a?b.dat", "c?[2J.dat", "caf?.dat", "caf?.dat"][:len(names)]]
    at = ': error 64 (input conversion error), line {}, column 11, level 3, at "?[31m?"'
    assert got[len(names):] == [
        "pycnova-batch: t.csv: cast ?]0;PWNED??[2J" + at.format(4),
        "pycnova-batch: t.csv: cast S\u00fcd-??" + at.format(7),
        "pycnova-batch: t.csv: cast ?x\u00a0y" + at.format(10),
        "pycnova-batch: t.csv: cast " + "n" * 80 + "..." + at.format(13),
    ]
    assert not re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", done.stderr)
    done.stderr.decode("utf-8")  # well formed


def test_text_from_a_netcdf_file_is_echoed_by_the_same_rule(netcdf_build, tmp_path):
    write_grid(tmp_path / "grid.nc")
    with netCDF4.Dataset(tmp_path / "grid.nc", "a") as ds:
        ds.variables["depth"].units = "\x1b]0;T\x07dbar"
    done = run_batch(netcdf_build, tmp_path, "grid.nc")
    assert done.returncode == 1 and b'has units "?]0;T?dbar", not metres' in done.stderr, done.stderr

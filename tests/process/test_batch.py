"""pycnova-batch as a user meets it: trees of cast files and tables of casts in a temporary
directory, the results against the program run in each cast's directory and against the
independent checker, failures with their place, collisions refused, -j1 against -j8, an
interrupted run, the progress bar on a terminal and the summary elsewhere."""
import csv
import fcntl
import os
import pty
import pwd
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

import pytest

from conftest import EXAMPLE, INPUT_NAME, RESULT_NAME, ROOT, default_signals, reachable_by_others, read_terminal

sys.path[:0] = [str(ROOT / "tools" / d) for d in ("check", "plot", "ci")]
import check_results  # noqa: E402  the independent computation

SUMMARY = re.compile(rb"pycnova-batch: (\d+) casts, (\d+) levels, (\d+) failed, [0-9.]+ s, \d+ casts/s(, interrupted)?\n")
EXAMPLE_LEVELS = [tuple(line.split()) for line in EXAMPLE.read_text().splitlines()[1:] if line.strip()]


@pytest.fixture(scope="session")
def batch(request):
    path = request.config.getoption("--batch")
    if not path:
        pytest.skip("no --batch binary given")
    emulator = request.config.getoption("--emulator")
    return (emulator.split() if emulator else []) + [str(Path(path).resolve())]


def run_batch(batch, cwd, *args, timeout=120):
    return subprocess.run(batch + [str(a) for a in args], cwd=cwd, capture_output=True, timeout=timeout,
                          preexec_fn=default_signals)


def levels_text(levels):
    """A cast file in the example's layout."""
    lines = ["  depth[m]  salinity  temperature[oC]"]
    lines += [f"{z:>10} {s:>9} {t:>14}" for z, s, t in levels]
    return "\n".join(lines) + "\n"


def perturbed(k, count=98):
    """The example's levels with salinity and temperature moved by a few thousandths, cast k."""
    out = []
    for i, (z, s, t) in enumerate((EXAMPLE_LEVELS * 6)[:count]):
        depth = float(z) + (0 if i < len(EXAMPLE_LEVELS) else 5000.0 * (i // len(EXAMPLE_LEVELS)))
        out.append((f"{depth:.2f}", f"{float(s) + 0.001 * ((k * 7 + i) % 13 - 6):.4f}",
                    f"{float(t) + 0.002 * ((k * 3 + i) % 11 - 5):.4f}"))
    return out


BAD_CASTS = {  # directory: (file contents, the place the failure names)
    "bad_short": (levels_text(perturbed(90)[:60]), "error 24 (end-of-file during read), line 62, level 61"),
    "bad_number": (levels_text(perturbed(91)[:40] + [("10", "3x5", "4")] + perturbed(91)[41:]),
                   'error 59 (list-directed I/O syntax error), line 42, column 18, level 41, at "3x5"'),
    "bad_conversion": (levels_text(perturbed(92)[:6] + [("1E5.5", "35", "4")] + perturbed(92)[7:]),
                       'error 64 (input conversion error), line 8, column 6, level 7, at "1E5.5"'),
}


def make_tree(root, good=6):
    """One directory per cast in the program's layout: the example, perturbed copies, a cast of 120
    levels (the last 22 ignored) and the bad casts."""
    casts = {"example": EXAMPLE.read_text()}
    casts.update({f"cruise/station{k:02}": levels_text(perturbed(k)) for k in range(good)})
    casts["long"] = levels_text(perturbed(50, 120))
    casts.update({name: text for name, (text, _) in BAD_CASTS.items()})
    for name, text in casts.items():
        (root / name).mkdir(parents=True)
        (root / name / INPUT_NAME).write_text(text)
    return sorted(casts)


def program_result(run_program, directory, scratch):
    """The program's result file for the cast in `directory`, run in a copy of it."""
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(directory, scratch)
    for leftover in scratch.glob(RESULT_NAME):
        leftover.unlink()
    done = subprocess.run(run_program, cwd=scratch, input=b"\n", capture_output=True, timeout=60,
                          preexec_fn=default_signals)
    result = scratch / RESULT_NAME
    return done.returncode, result.read_bytes() if result.exists() else None


def write_table(path, casts, extra=True):
    """A long table: one row per level, a cast's rows together, and a column the batch keeps."""
    rows = ["station,cast,depth,salinity,temperature" if extra else "cast,depth,salinity,temperature"]
    for name, levels in casts:
        first = f'"st {name}, ok",' if extra else ""
        rows += [f"{first}{name},{z},{s},{t}" for z, s, t in levels]
    Path(path).write_text("\n".join(rows) + "\n")


def tree_files(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


# ---- cast files --------------------------------------------------------------------------------------

def test_tree_has_the_programs_bytes_and_names_each_failure(batch, command, tmp_path):
    names = make_tree(tmp_path / "tree")
    done = run_batch(batch, tmp_path, "tree")
    assert done.returncode == 1, done.stderr
    lines = done.stderr.decode().splitlines(keepends=True)
    failures = [line for line in lines if " error " in line]
    assert failures == [f"pycnova-batch: tree/{name}/{INPUT_NAME}: {place}\n"
                        for name, (_, place) in sorted(BAD_CASTS.items())]
    assert SUMMARY.fullmatch(lines[-1].encode()).groups()[:3] == (b"%d" % len(names), b"%d" % (98 * (len(names) - 3)), b"3")

    for name in names:
        status, want = program_result(command, tmp_path / "tree" / name, tmp_path / "program")
        got = tmp_path / "tree" / name / RESULT_NAME
        if name in BAD_CASTS:
            assert status != 0 and want is None and not got.exists(), name
        else:
            assert status == 0 and got.read_bytes() == want, name
    assert not list(tmp_path.rglob("*.tmp")), "no temporary file is left"


def test_directory_of_cast_files_under_an_output_directory(batch, tmp_path):
    cruise = tmp_path / "cruise"
    cruise.mkdir()
    for k in range(3):
        (cruise / f"cast{k}.dat").write_text(levels_text(perturbed(k)))
    (cruise / "notes.txt").write_text("not a cast")
    done = run_batch(batch, tmp_path, "cruise", "-o", "results")
    assert done.returncode == 0, done.stderr
    assert sorted(tree_files(tmp_path / "results")) == [f"cruise/cast{k}.out.txt" for k in range(3)]
    for k in range(3):
        want = check_results.table([tuple(map(float, level)) for level in perturbed(k)])
        assert (tmp_path / "results" / "cruise" / f"cast{k}.out.txt").read_bytes() == want
    assert sorted(p.name for p in cruise.iterdir()) == ["cast0.dat", "cast1.dat", "cast2.dat", "notes.txt"]

    # Run again over the same directory: the results beside the inputs are not taken for casts.
    again = run_batch(batch, tmp_path, "cruise")
    assert again.returncode == 0 and SUMMARY.fullmatch(again.stderr).group(1) == b"3", again.stderr


def test_walk_takes_cast_files_in_the_order_of_their_paths(batch, tmp_path, windows):
    """Within a directory names sort as the whole paths do ("b/" after "b.dat"); hidden files and
    directories, the program's results and other names are passed over; a link to a cast file is
    one, a link to a directory is not entered."""
    bad = BAD_CASTS["bad_short"][0]
    tree = tmp_path / "tree"
    for name in ("b/x.dat", "b.dat", "Bz.Dat", "a/z/y.dat", ".hidden.dat", ".snapshot/a/k.dat", "notes.txt",
                 "c/output_pycnova.dat"):
        (tree / name).parent.mkdir(parents=True, exist_ok=True)
        (tree / name).write_text(bad)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "w.dat").write_text(bad)
    expected = ["Bz.Dat", "a/z/y.dat", "b.dat", "b/x.dat"]
    if not windows:  # links need privileges there
        (tree / "link.dat").symlink_to(elsewhere / "w.dat")
        (tree / "linked").symlink_to(elsewhere, target_is_directory=True)
        expected.append("link.dat")
    done = run_batch(batch, tmp_path, "tree")
    assert done.returncode == 1
    named = [line.split(": ")[1] for line in done.stderr.decode().splitlines()[:-1]]
    assert [n.replace("\\", "/") for n in named] == ["tree/" + n for n in expected]


def test_unreadable_directory_is_named_and_fails_the_run(batch, request):
    """A directory the user may not read is named with the system's reason; the others are computed
    and the run ends with status 1."""
    if os.geteuid() != 0 or request.config.getoption("--emulator"):
        pytest.skip("needs root to drop to nobody, without an emulator")
    if not reachable_by_others(batch[-1]):
        pytest.skip("the binary is out of reach of other users")
    work = Path(tempfile.mkdtemp(prefix="pycnova-batch-unreadable-"))
    try:
        for name in ("tree/ok", "tree/locked"):
            (work / name).mkdir(parents=True)
            (work / name / INPUT_NAME).write_text(levels_text(perturbed(4)))
        for directory in (work, work / "tree", work / "tree" / "ok"):
            os.chmod(directory, 0o777)
        os.chmod(work / "tree" / "locked", 0)

        def as_nobody():
            default_signals()
            nobody = pwd.getpwnam("nobody")
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)

        done = subprocess.run(batch + ["tree"], cwd=work, capture_output=True, timeout=60, preexec_fn=as_nobody)
        assert done.returncode == 1, done.stderr
        named, summary = done.stderr.split(b"\n", 1)
        assert named == b"pycnova-batch: tree/locked: cannot be listed: Permission denied"
        assert SUMMARY.fullmatch(summary).group(1) == b"1"
        assert (work / "tree" / "ok" / RESULT_NAME).exists()
    finally:
        os.chmod(work / "tree" / "locked", 0o755)
        shutil.rmtree(work)


def test_names_that_differ_only_in_case_are_refused(batch, tmp_path, windows):
    """A and a under one directory write the same results on a system that ignores case."""
    if windows:
        pytest.skip("the two directories cannot both exist there")
    for name in ("m/A/x.dat", "m/a/x.dat"):
        (tmp_path / name).parent.mkdir(parents=True)
        (tmp_path / name).write_text(levels_text(perturbed(3)))
    done = run_batch(batch, tmp_path, "m", "-o", "out")
    assert done.returncode == 2
    assert "would both write" in done.stderr.decode()
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("levels", [1, 2, 45, 500])
def test_every_level_against_the_independent_computation(batch, tmp_path, levels):
    cast = tmp_path / "deep.dat"
    cast.write_text(levels_text(perturbed(levels, levels)) + "\n  \n")
    done = run_batch(batch, tmp_path, "deep.dat", "--levels", "all")
    assert done.returncode == 0, done.stderr
    check = subprocess.run([sys.executable, str(ROOT / "tools" / "check" / "check_results.py"), "--levels", "all",
                            str(cast), str(tmp_path / "deep.out.txt")], capture_output=True)
    assert check.returncode == 0, check.stderr
    assert len((tmp_path / "deep.out.txt").read_bytes()) == 62 + 116 * levels


@pytest.mark.parametrize("arguments,refusal", [
    (["a/cruise", "b/cruise", "-o", "out"], "a/cruise/c/input_example_pycnova.dat and "
                                            "b/cruise/c/input_example_pycnova.dat would both write"),
    (["a/x.dat", "a/X.txt"], "a/x.dat and a/X.txt would both write"),
    (["a/x.dat", "a/x.dat"], "a/x.dat and a/x.dat would both write"),
    (["a/x.dat", "a/x.out.txt"], "the result of a/x.dat would replace the input a/x.out.txt"),
    (["a/t.csv", "a/t.dat", "-o", "out", "--tables"], None),
])
def test_two_inputs_never_share_a_result(batch, tmp_path, arguments, refusal):
    for cruise in ("a/cruise/c", "b/cruise/c"):
        (tmp_path / cruise).mkdir(parents=True)
        (tmp_path / cruise / INPUT_NAME).write_text(levels_text(perturbed(0)))
    for name in ("x.dat", "X.txt", "x.out.txt", "t.dat"):
        (tmp_path / "a" / name).write_text(levels_text(perturbed(1)))
    write_table(tmp_path / "a" / "t.csv", [("c1", perturbed(2))])
    before = tree_files(tmp_path)
    done = run_batch(batch, tmp_path, *arguments)
    if refusal is None:  # a table's results and a cast file's are named apart
        assert done.returncode == 0, done.stderr
        return
    assert done.returncode == 2
    assert refusal in done.stderr.decode()
    assert tree_files(tmp_path) == before, "nothing is written before the refusal"


# ---- tables ------------------------------------------------------------------------------------------

def test_table_of_good_and_bad_casts(batch, command, tmp_path):
    bad_number = perturbed(11)
    bad_number[5] = (bad_number[5][0], "35.1.2", bad_number[5][2])
    casts = [("c01", perturbed(1)), ("c02", perturbed(2, 40)), ("c03", bad_number), ("c04", perturbed(4, 130)),
             ("c05", perturbed(5))]
    write_table(tmp_path / "casts.csv", casts)
    done = run_batch(batch, tmp_path, "casts.csv", "--tables")
    assert done.returncode == 1, done.stderr
    lines = done.stderr.decode().splitlines()
    assert lines[:-1] == [
        "pycnova-batch: casts.csv: cast c02: error 24 (end-of-file during read), line 140, level 41",
        'pycnova-batch: casts.csv: cast c03: error 64 (input conversion error), line 145, column 24, level 6, '
        'at "35.1.2"',
    ]
    assert SUMMARY.fullmatch(lines[-1].encode() + b"\n").groups()[:3] == (b"5", b"294", b"2")
    check = subprocess.run([sys.executable, str(ROOT / "tools" / "check" / "check_results.py"), "--csv",
                            str(tmp_path / "casts.csv"), str(tmp_path / "casts.out.csv")], capture_output=True)
    assert check.returncode == 0 and b"3 casts" in check.stdout, check.stderr

    # The fixed-format tables of the good casts are the program's result files for the same levels.
    assert sorted(p.name for p in (tmp_path / "casts.tables").iterdir()) == [
        "000001-c01.txt", "000004-c04.txt", "000005-c05.txt"]
    scratch = tmp_path / "program"
    scratch.mkdir()
    (scratch / INPUT_NAME).write_text(levels_text(perturbed(4, 130)))
    status, want = program_result(command, scratch, tmp_path / "program-run")
    assert status == 0 and (tmp_path / "casts.tables" / "000004-c04.txt").read_bytes() == want


def test_table_result_is_the_golden_csv_byte_for_byte(batch, tmp_path):
    """Quoted fields, extra columns, exponents, a negative zero and a level that rounds the pressure
    apart: each computed number as the shortest decimal that reads back as its double. The golden file
    is itself checked apart from the program's code."""
    golden = ROOT / "tests" / "data"
    (tmp_path / "casts.csv").write_bytes((golden / "casts.csv").read_bytes())
    done = run_batch(batch, tmp_path, "casts.csv", "--levels", "all")
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "casts.out.csv").read_bytes() == (golden / "casts.out.csv").read_bytes()
    check = subprocess.run([sys.executable, str(ROOT / "tools" / "check" / "check_results.py"), "--levels", "all", "--csv",
                            str(golden / "casts.csv"), str(golden / "casts.out.csv")], capture_output=True)
    assert check.returncode == 0 and b"2 casts" in check.stdout, check.stdout + check.stderr


def test_one_and_eight_workers_write_the_same(batch, tmp_path):
    make_tree(tmp_path / "tree", good=40)
    # A directory of many casts is walked in pieces at once: failures in three of them.
    for k in range(300):
        levels = perturbed(k, 3)
        if k in (5, 150, 299):
            levels[1] = (levels[1][0], "3x5", levels[1][2])
        (tmp_path / "flat" / f"c{k:03}").mkdir(parents=True)
        (tmp_path / "flat" / f"c{k:03}" / INPUT_NAME).write_text(levels_text(levels))
    casts = [(f"k{k:04}", perturbed(k, 98 if k % 17 else 97)) for k in range(300)]
    write_table(tmp_path / "casts.csv", casts, extra=False)
    outputs = []
    for jobs in ("1", "8"):
        done = run_batch(batch, tmp_path, "tree", "flat", "casts.csv", "-j", jobs, "-o", f"out{jobs}",
                         "--levels", "all")
        assert done.returncode == 1
        outputs.append((tree_files(tmp_path / f"out{jobs}"), done.stderr.splitlines()[:-1]))
    assert outputs[0] == outputs[1]
    # Every level: the short cast is whole; the two bad numbers fail. 43 cast results, 297 of the
    # many, and the table's; the failures in the order of their paths.
    assert len(outputs[0][0]) == 44 + 297
    assert [line.split(b": ")[1] for line in outputs[0][1][2:]] == [
        f"flat/c{k:03}/{INPUT_NAME}".encode() for k in (5, 150, 299)]


def test_interrupt_leaves_every_result_whole_or_absent(batch, tmp_path, windows):
    levels = perturbed(0)
    write_table(tmp_path / "big.csv", [(f"k{k:05}", levels) for k in range(30000)], extra=False)
    make_tree(tmp_path / "tree", good=200)
    proc = subprocess.Popen(batch + ["tree", "big.csv", "-j", "1"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=default_signals)
    # Once the cast files have results, the table is being computed: a few seconds' work for one worker.
    deadline = time.monotonic() + 30
    while not list((tmp_path / "tree").rglob(RESULT_NAME)) and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.2)
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=60)
    if proc.returncode == 1 and b"interrupted" not in err:
        pytest.skip("the run ended before the interrupt")
    assert proc.returncode == (-signal.SIGINT if not windows else proc.returncode)
    assert proc.returncode != 0
    assert re.search(rb"casts, .* interrupted\n$", err), err
    assert not (tmp_path / "big.out.csv").exists()
    assert not list(tmp_path.rglob("*.tmp"))
    for result in (tmp_path / "tree").rglob(RESULT_NAME):
        assert len(result.read_bytes()) == 11430


# ---- the terminal, the summary and the options ----------------------------------------------------------

def test_progress_bar_on_a_terminal_only(batch, tmp_path, windows):
    if windows:
        pytest.skip("wine gives a pseudo-terminal no console")
    write_table(tmp_path / "casts.csv", [(f"k{k:04}", perturbed(k)) for k in range(3000)], extra=False)
    piped = run_batch(batch, tmp_path, "casts.csv", "-o", "piped")
    assert SUMMARY.fullmatch(piped.stderr), piped.stderr

    controller, terminal = pty.openpty()
    proc = subprocess.Popen(batch + ["casts.csv", "-o", "tty", "-j", "1"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=terminal, preexec_fn=default_signals)
    os.close(terminal)
    seen = read_terminal(controller, proc)
    proc.wait(timeout=30)
    os.close(controller)
    assert proc.returncode == 0
    assert re.search(rb"\r\[[#.]{30}\] \d+/~?\d+ casts  \d+ casts/s  \d+:\d\d left", seen), seen[:300]
    assert SUMMARY.search(seen.replace(b"\r\n", b"\n"))
    assert (tmp_path / "piped" / "casts.out.csv").read_bytes() == (tmp_path / "tty" / "casts.out.csv").read_bytes()


def screen_after(output, columns):
    """The lines a terminal of `columns` shows after `output`, [(offset, columns), ...] giving the
    width from each offset on (a narrower terminal cuts its lines): a carriage return goes to the
    first column, a character past the last wraps onto a new line."""
    lines, row, col = [[]], 0, 0
    widths = dict(columns)
    width = widths[0]
    for i, byte in enumerate(output):
        if widths.get(i, width) != width:
            width = widths[i]
            lines = [line[:width] for line in lines]
            col = min(col, width)
        if byte == 0x0d:
            col = 0
        elif byte == 0x0a:
            row, col = row + 1, 0
            lines.append([]) if row == len(lines) else None
        else:
            if col == width:
                row, col = row + 1, 0
                lines.append([]) if row == len(lines) else None
            line = lines[row]
            line.extend([0x20] * (col + 1 - len(line)))
            line[col] = byte
            col += 1
    return [bytes(line).rstrip() for line in lines if bytes(line).strip()]


def test_progress_bar_fits_the_terminal_and_follows_a_resize(batch, tmp_path, windows):
    if windows:
        pytest.skip("wine gives a pseudo-terminal no console")
    levels = [perturbed(k) for k in range(20)]
    write_table(tmp_path / "casts.csv", [(f"k{k:05}", levels[k % 20]) for k in range(10000)], extra=False)
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    proc = subprocess.Popen(batch + ["casts.csv", "--tables", "-j", "1"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=terminal, preexec_fn=default_signals)
    os.close(terminal)
    resized = None

    def narrow_after_two_draws(seen):
        nonlocal resized
        if resized is None and seen.count(b"casts/s") >= 2:
            fcntl.ioctl(controller, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 50, 0, 0))
            resized = len(seen)

    seen = read_terminal(controller, proc, narrow_after_two_draws, timeout=600)
    proc.wait(timeout=30)
    os.close(controller)
    assert proc.returncode == 0
    assert resized is not None, seen
    end = seen.rindex(b"pycnova-batch:")
    wide = seen[:resized].split(b"\r")[1:-1]
    # A draw under way as the width changed may still be wide; every one after it is narrow.
    start = resized
    for _ in range(2):
        if len(seen[start:end].split(b"\r")[1]) > 49:
            start = seen.index(b"\r", start) + 1
    narrow = seen[seen.index(b"\r", start):end].split(b"\r")[1:]
    assert wide and narrow, seen
    # At 80 columns the whole bar; at 50 a shorter one; never into the last column.
    assert all(re.fullmatch(rb"\[[#.]{30}\] \d+/~?\d+ casts  \d+ casts/s  \d+:\d\d left *", d) for d in wide), wide
    assert all(len(d) <= 79 for d in wide)
    drawn = [d for d in narrow if d.strip()]
    assert drawn and all(re.fullmatch(rb"\[[#.]{10,}\] \d+/~?\d+ casts  \d+:\d\d left *", d) for d in drawn), narrow
    assert all(len(d) <= 49 for d in narrow)
    # The bar is cleared before the summary, which alone stands on the screen (wrapped at 50).
    screen = screen_after(seen, [(0, 80), (seen.index(b"\r", start), 50)])
    assert SUMMARY.fullmatch(b"".join(screen) + b"\n") and len(screen[0]) == 50, screen


@pytest.mark.parametrize("arguments,status,text", [
    (["--help"], 0, b"--levels"),
    (["--version"], 0, b"pycnova-batch 0.1.0"),
    ([], 2, b"inputs is required"),
    (["--levels", "some", "x.dat"], 2, b"--levels"),
    (["-j", "0", "x.dat"], 2, b"pycnova-batch: -j: a count of worker threads from 1 (at most 256 are used)\n"),
    (["--frobnicate", "x.dat"], 2, b"frobnicate"),
    (["--frob\x1b]0;T\x07", "x.dat"], 2, b"--frob?]0;T?"),
    (["missing.dat"], 2, b"missing.dat: no such file or directory"),
    (["bad.csv"], 2, b'bad.csv: has no column "temperature" in its header line'),
])
def test_usage(batch, tmp_path, arguments, status, text):
    (tmp_path / "x.dat").write_text(levels_text(perturbed(0)))
    (tmp_path / "bad.csv").write_text("cast,depth,salinity\n1,2,3\n")
    done = run_batch(batch, tmp_path, *arguments)
    assert done.returncode == status, done.stderr
    assert text in (done.stdout if status == 0 else done.stderr)
    assert not (tmp_path / "x.out.txt").exists()


@pytest.mark.parametrize("arguments,status,line", [
    (["--levels", "0", "x.dat"], 2, b'--levels: a count of levels from 1, or "all"'),
    (["--reference-depth", "inf", "x.dat"], 2, b"--reference-depth: a depth in metres, a finite number"),
    (["--reference-depth", "0x10", "x.dat"], 2, b"--reference-depth: a depth in metres, a finite number"),
    (["--velocities", "--equator", "Beta", "x.dat"], 2, b"--equator: f-plane or beta"),
    (["--equator", "beta", "x.dat"], 2, b"--equator: the grid's velocities, with --velocities"),
    (["--var", "depth=a,depth=b", "x.dat"], 2, b"--var: depth named twice"),
    (["--column", "salinity=a,salinity=b", "x.dat"], 2, b"--column: salinity named twice"),
    (["-", "-"], 2, b"- (standard input) named twice"),
    (["--velocities", "-"], 2, b'- (standard input): has no column "lat" in its header line (--velocities '
                               b'needs lat and lon); its columns are "cast", "depth", "salinity" and "temperature"'),
    (["empty.csv"], 2, b"empty.csv: is empty: it has no header line"),
    (["x.dat", "y/x.dat", "-o", "out"], 2, b"x.dat and y/x.dat would both write out/x.out.txt"),
    (["-o", "file/sub", "x.dat"], 1, b"file/sub: cannot be made: "),
])
def test_a_run_stopped_before_it_starts_says_why_in_one_line_with_its_status(batch, tmp_path, arguments, status,
                                                                             line):
    """Refusals of the run as asked end with 2, a failure to make a result directory with 1; either
    is one line, and nothing is written."""
    (tmp_path / "x.dat").write_text(levels_text(perturbed(0)))
    (tmp_path / "y").mkdir()
    (tmp_path / "y" / "x.dat").write_text(levels_text(perturbed(1)))
    (tmp_path / "empty.csv").write_bytes(b"")
    (tmp_path / "file").write_bytes(b"")
    done = subprocess.run(batch + arguments, cwd=tmp_path, input=b"cast,depth,salinity,temperature\n1,2,35,10\n", capture_output=True,
                          timeout=60, preexec_fn=default_signals)
    assert done.returncode == status, done.stderr
    if status == 2:
        assert done.stderr == b"pycnova-batch: " + line + b"\n"
    else:  # the system's reason follows, in its own words
        assert done.stderr.startswith(b"pycnova-batch: " + line) and done.stderr.count(b"\n") == 1, done.stderr
    assert not list(tmp_path.rglob("*.out.*")), list(tmp_path.rglob("*"))


def test_manual_page_renders_and_names_every_option(batch):
    if not shutil.which("groff"):
        pytest.skip("groff is not installed")
    page = ROOT / "docs" / "pycnova-batch.1"
    done = subprocess.run(["groff", "-man", "-ww", "-Tutf8", str(page)], capture_output=True, timeout=60)
    assert done.returncode == 0 and done.stderr == b""
    text = re.sub(r".\x08", "", done.stdout.decode())
    for section in ("SYNOPSIS", "OPTIONS", "RESULTS", "FAILURES", "INTERRUPTS", "EXIT STATUS"):
        assert re.search(rf"^{section}$", text, re.M), section
    helped = run_batch(batch, ROOT, "--help").stdout.decode()
    for option in sorted(set(re.findall(r"--[a-z][a-z-]+", helped))):
        assert option in text.replace("\u2010", "-"), option

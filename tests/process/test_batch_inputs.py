"""How pycnova-batch takes its inputs, as a user meets it: the -j limits and threads the system
refuses, the walking rule and what it names, pipes, devices and standard input read as streams, an
interrupt in any wait, and memory bounded whatever one cast file holds."""
import os
import resource
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import EXAMPLE, INPUT_NAME, RESULT_NAME, default_signals
from test_batch import SUMMARY, batch, levels_text, perturbed, run_batch, tree_files  # noqa: F401  the batch fixture


def address_space_limit_works(batch, windows):
    """Whether the program can run under an address-space limit: not under wine, and not a
    sanitizer build, which reserves more address space than any limit allows."""
    if windows:
        return False
    program = Path(batch[-1]).read_bytes()
    return b"__asan_init" not in program and b"__tsan_init" not in program


def one_cast(directory, name=INPUT_NAME, k=0):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_text(levels_text(perturbed(k)))
    return directory / name


# ---- worker threads ---------------------------------------------------------------------------------

@pytest.mark.parametrize("jobs,status", [
    ("0", 2), ("-3", 2), ("x", 2), ("1.5", 2),
    ("100000", 0), ("99999999999999999999999999999999", 0),  # taken as the most, 256
])
def test_jobs_out_of_range_are_one_line_refusals_or_clamped(batch, tmp_path, jobs, status):
    one_cast(tmp_path / "c")
    done = run_batch(batch, tmp_path, "-j", jobs, "c")
    assert done.returncode == status, done.stderr
    if status == 2:
        assert done.stderr == b"pycnova-batch: -j: a count of worker threads from 1 (at most 256 are used)\n"
    else:
        assert SUMMARY.fullmatch(done.stderr), done.stderr
        assert (tmp_path / "c" / RESULT_NAME).stat().st_size == 11430


def test_threads_the_system_refuses_are_named_and_the_run_goes_on(batch, tmp_path, windows):
    """Under an address-space limit that holds about a hundred thread stacks, -j 256 gets fewer."""
    if not address_space_limit_works(batch, windows):
        pytest.skip("no address-space limit under wine or a sanitizer")
    for k in range(40):
        one_cast(tmp_path / "tree" / f"c{k:02}", k=k)

    def limited():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    done = subprocess.run(batch + ["-j", "256", "tree"], cwd=tmp_path, capture_output=True, timeout=120,
                          preexec_fn=limited)
    assert done.returncode == 0, done.stderr
    refused, summary = done.stderr.split(b"\n", 1)
    assert refused.startswith(b"pycnova-batch: ") and refused.endswith(b" of 256 worker threads started "
                                                                      b"(Resource temporarily unavailable), "
                                                                      b"going on with them"), refused
    assert SUMMARY.fullmatch(summary).group(1) == b"40"
    assert all(p.stat().st_size == 11430 for p in (tmp_path / "tree").rglob(RESULT_NAME))
    assert len(list((tmp_path / "tree").rglob(RESULT_NAME))) == 40


# ---- the walking rule --------------------------------------------------------------------------------

def test_named_inputs_are_never_passed_over_while_a_walk_passes_over_hidden_and_linked(batch, tmp_path, windows):
    """A walk passes over dot-directories and links to directories; a dot-directory, a hidden file
    or a link to a directory named on the command line is taken; a directory argument with no cast
    file in it is named; a link named as a cast file that leads nowhere is named and fails the run."""
    if windows:
        pytest.skip("links need privileges there")
    one_cast(tmp_path / "tree" / ".git" / "x")
    one_cast(tmp_path / "tree" / "ok")
    one_cast(tmp_path / "outside")  # not reached by the walk of tree too: its result would be shared
    (tmp_path / "tree" / "linked").symlink_to(tmp_path / "outside", target_is_directory=True)
    (tmp_path / "tree" / "gone.dat").symlink_to(tmp_path / "nowhere.dat")
    one_cast(tmp_path / "named", ".hidden.dat")
    (tmp_path / "empty").mkdir()

    done = run_batch(batch, tmp_path, "tree", "named/.hidden.dat", "tree/.git", "tree/linked", "empty")
    assert done.returncode == 1, done.stderr
    lines = done.stderr.decode().splitlines()
    assert lines[:2] == ["pycnova-batch: empty: no cast file in it (hidden names and links to directories are "
                         "passed over)",
                         "pycnova-batch: tree/gone.dat: a link that leads nowhere, passed over"]
    assert SUMMARY.fullmatch((lines[2] + "\n").encode()).group(1) == b"4"
    assert (tmp_path / "named" / ".hidden.out.txt").stat().st_size == 11430
    assert (tmp_path / "tree" / ".git" / "x" / RESULT_NAME).exists()  # only as the named tree/.git
    assert (tmp_path / "outside" / RESULT_NAME).exists()


@pytest.mark.parametrize("args,lines", [
    (["missing.dat"], ["missing.dat: no such file or directory"]),
    (["missing.csv"], ["missing.csv: no such file or directory"]),
    (["missing.nc"], ["missing.nc: no such file or directory"]),
    (["missing.cnv"], ["missing.cnv: no such file or directory"]),
    (["ok.cnv", "missing.cnv"], ["missing.cnv: no such file or directory"]),
    (["missing"], ["missing: no such file or directory"]),
    (["gone.cnv"], ["gone.cnv: no such file or directory"]),  # a link that leads nowhere
    (["empty"], ["empty: no cast file in it (hidden names and links to directories are passed over)",
                 "no cast file or table in the inputs"]),
    (["bad.csv"], ['bad.csv: has no column "cast" in its header line; its columns are "a" and "b"']),
    (["-", "-"], ["- (standard input) named twice"]),
    (["ok.cnv", "--position", "none.csv"], ["--position none.csv: cannot be read: No such file or directory"]),
    (["long.csv"], ["long.csv: has a header line longer than 65536 bytes"]),
    (["ok.cnv", "--position", "two.csv"], ["--position two.csv: line 2: not a row of three fields file,lat,lon"]),
    (["ok.cnv", "--position", "north.csv"],
     ['--position north.csv: line 1: not a latitude and a longitude, at "ok.cnv,north,10"']),
    (["ok.cnv", "--position", "twice.csv"], ["--position twice.csv: lines 1 and 2 both give the position of ok.cnv"]),
])
def test_every_kind_of_input_is_refused_alike(batch, tmp_path, windows, args, lines):
    """A refusal of an input of any kind is one line for each cause, with status 2, before
    anything is written."""
    if windows and "gone.cnv" in args:
        pytest.skip("links need privileges there")
    (tmp_path / "empty").mkdir()
    (tmp_path / "bad.csv").write_text("a,b\n1,2\n")
    (tmp_path / "ok.cnv").write_text("*END*\n")
    (tmp_path / "long.csv").write_text("cast," + "x" * 70000 + "\n")
    (tmp_path / "two.csv").write_text("file,lat,lon\nok.cnv,54\n")
    (tmp_path / "north.csv").write_text("ok.cnv,north,10\n")
    (tmp_path / "twice.csv").write_text("ok.cnv,54,10\nok.cnv,55,11\n")
    if not windows:
        (tmp_path / "gone.cnv").symlink_to("nowhere.cnv")
    before = tree_files(tmp_path)
    done = subprocess.run(batch + args, cwd=tmp_path, capture_output=True, timeout=60, stdin=subprocess.DEVNULL,
                          preexec_fn=default_signals)
    got = done.stderr.decode().splitlines()
    if windows:
        # The system's own reason is in its own words there ("File not found." under wine).
        reason = ": cannot be read: "
        got = [g[:g.index(reason) + len(reason)] + "No such file or directory" if reason in g else g for g in got]
    assert (done.returncode, got) == (2, ["pycnova-batch: " + line for line in lines])
    assert tree_files(tmp_path) == before


@pytest.mark.parametrize("args,line", [
    (["c", "l"], "c/x.dat and l/x.dat would both write l/x.out.txt"),
    (["e", "d/m"], "e/m/y.dat and d/m/y.dat would both write d/m/y.out.txt"),  # a folder below a link
    (["c/x.dat", "l/x.out.txt"], "the result of c/x.dat would replace the input l/x.out.txt"),
    (["c/t.csv", "l/t.csv"], "c/t.csv and l/t.csv would both write l/t.out.csv"),
    (["c/t.csv", "l/t.out.csv", "--levels", "all"], "the result of c/t.csv would replace the input l/t.out.csv"),
    (["c/t.csv", "t.csv"], "the result of c/t.csv would replace the input t.csv"),  # t.csv leads to c/t.out.csv
    (["c/x.dat", "c/x.out.txt", "-o", "l"], "the result of c/x.dat would replace the input c/x.out.txt"),
    (["c/k/s.cnv", "l/k/s.out.csv"], "the result of c/k/s.cnv would replace the input l/k/s.out.csv"),
    (["c/base.nc", "l/base.out.nc"], "the result of c/base.nc would replace the input l/base.out.nc"),
    (["c/k", "--netcdf", "l/k/s.cnv"], "the result of c/k would replace the input c/k/s.cnv"),
])
def test_a_directory_reached_through_a_link_is_the_same_directory(batch, tmp_path, windows, args, line):
    """Collisions are decided by the files themselves: a link to a directory, or a link to a file,
    spells another path to the same file, and a result there would replace an input or another's."""
    if windows:
        pytest.skip("links need privileges there")
    one_cast(tmp_path / "c", "x.dat")
    one_cast(tmp_path / "d" / "m", "y.dat")
    (tmp_path / "c" / "x.out.txt").write_text(levels_text(perturbed(1)))
    table = "cast,depth,salinity,temperature\nc1,0,35,10\n"
    for name in ("t.csv", "t.out.csv"):
        (tmp_path / "c" / name).write_text(table)
    (tmp_path / "c" / "k").mkdir()
    (tmp_path / "c" / "k" / "s.cnv").write_text("*END*\n")
    (tmp_path / "c" / "k" / "s.out.csv").write_text(table)
    for name in ("base.nc", "base.out.nc"):
        (tmp_path / "c" / name).write_bytes(b"CDF\x01")
    (tmp_path / "l").symlink_to("c", target_is_directory=True)
    (tmp_path / "e").symlink_to("d", target_is_directory=True)
    (tmp_path / "t.csv").symlink_to("c/t.out.csv")
    if any(a.endswith(".nc") for a in args) or "--netcdf" in args:
        probe = run_batch(batch, tmp_path, "--help")
        if b"--netcdf" not in probe.stdout or b"no NetCDF" in run_batch(batch, tmp_path, "c/base.nc").stderr:
            pytest.skip("a build without NetCDF")
    before = tree_files(tmp_path)
    done = run_batch(batch, tmp_path, *args)
    assert (done.returncode, done.stderr.decode()) == (2, f"pycnova-batch: {line}\n")
    assert tree_files(tmp_path) == before, "nothing is written before the refusal"



# ---- pipes, devices and standard input ----------------------------------------------------------------

def reference(batch, tmp_path, name, text):
    """The result of `text` as a regular file called `name`, from a run of its own."""
    (tmp_path / "regular").mkdir(exist_ok=True)
    (tmp_path / "regular" / name).write_text(text)
    done = run_batch(batch, tmp_path / "regular", name, "-o", "ref")
    assert done.returncode == 0, done.stderr
    stem = name.rsplit(".", 1)[0]
    return (tmp_path / "regular" / "ref" / (stem + (".out.csv" if name.endswith(".csv") else ".out.txt"))).read_bytes()


def table_text(casts=200):
    rows = ["cast,depth,salinity,temperature"]
    for k in range(casts):
        rows += [f"k{k:04},{z},{s},{t}" for z, s, t in perturbed(k)]
    return "\n".join(rows) + "\n"


@pytest.mark.parametrize("form", ["pipe table", "pipe cast", "stdin table", "stdin cast", "dev-stdin cast"])
def test_streams_are_read_once_with_the_results_of_regular_files(batch, tmp_path, windows, form):
    """A named pipe, standard input ("-") and /dev/stdin give the bytes a regular file gives; a
    pipe's writer comes late, and "-" is a table when its first line names the columns."""
    if windows and ("pipe" in form or "dev" in form):
        pytest.skip("no named pipes or /dev/stdin under wine")
    table = "table" in form
    text = table_text() if table else levels_text(perturbed(3))
    expected = reference(batch, tmp_path, "x.csv" if table else "x.dat", text)
    stdin = subprocess.DEVNULL
    if form.startswith("pipe"):
        name = "p.csv" if table else "p.dat"
        os.mkfifo(tmp_path / name)
        (tmp_path / "feed").write_text(text)
        writer = subprocess.Popen(["sh", "-c", f"sleep 0.3; cat feed > {name}"], cwd=tmp_path)
        args, result = [name], tmp_path / ("p.out.csv" if table else "p.out.txt")
    else:
        stdin = subprocess.PIPE
        args = ["-"] if form.startswith("stdin") else ["/dev/stdin", "-o", "out"]
        result = tmp_path / ("stdin.out.csv" if table else "stdin.out.txt")
        if form.startswith("dev"):
            result = tmp_path / "out" / "stdin.out.txt"
    proc = subprocess.Popen(batch + args, cwd=tmp_path, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=default_signals)
    out, err = proc.communicate(input=text.encode() if stdin == subprocess.PIPE else None, timeout=60)
    assert proc.returncode == 0, err
    assert SUMMARY.fullmatch(err).group(1) == (b"200" if table else b"1")
    assert result.read_bytes() == expected
    if form.startswith("pipe"):
        writer.wait(timeout=30)


@pytest.mark.parametrize("text,line", [
    (b"header\n1 2 x\n", '-: error 59 (list-directed I/O syntax error), line 2, column 5, level 1, at "x"'),
    (b"", "-: error 24 (end-of-file during read), line 1"),
    (b'cast,depth,salinity,temperature\na,0,"35,1\n',
     '-: cast a: error 59 (list-directed I/O syntax error), line 2, column 5, level 1: a quoted field is not '
     'closed on its line, at ""35,1"'),
])
def test_a_fault_of_standard_input_is_its_whole_line(batch, tmp_path, text, line):
    done = subprocess.run(batch + ["-"], cwd=tmp_path, input=text, capture_output=True, timeout=60,
                          preexec_fn=default_signals)
    lines = done.stderr.decode().splitlines()
    assert (done.returncode, lines[:-1]) == (1, ["pycnova-batch: " + line])
    assert SUMMARY.fullmatch((lines[-1] + "\n").encode()).group(1) == b"1"


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM, signal.SIGKILL])
@pytest.mark.parametrize("wait", ["pipe without writer", "cast pipe without writer", "stalled pipe",
                                  "stalled stdin"])
def test_an_interrupt_ends_any_wait_on_an_input(batch, tmp_path, windows, wait, signal_number):
    """Ctrl+C or a termination request ends the run while a thread waits for a pipe's writer or
    its next bytes: the process ends by the signal, and no temporary or partial table is left,
    not even after SIGKILL (the table's result has no name until it is whole)."""
    if windows:
        pytest.skip("no named pipes or POSIX signals under wine")
    one_cast(tmp_path / "tree")
    text = table_text(50).encode()
    stdin = subprocess.PIPE if wait == "stalled stdin" else subprocess.DEVNULL
    name = "-" if wait == "stalled stdin" else "p.dat" if wait.startswith("cast") else "p.csv"
    if name != "-":
        os.mkfifo(tmp_path / name)
    proc = subprocess.Popen(batch + ["tree", name], cwd=tmp_path, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, preexec_fn=default_signals)
    holder = None
    try:
        if wait == "stalled stdin":  # half of the table, and the writer keeps the pipe open
            proc.stdin.write(text[: len(text) // 2])
            proc.stdin.flush()
        elif wait == "stalled pipe":
            holder = open(tmp_path / name, "wb", buffering=0)  # opens once the batch has it open
            holder.write(text[: len(text) // 2])
        time.sleep(0.5)
        proc.send_signal(signal_number)
        _, err = proc.communicate(timeout=5)
    finally:
        if proc.poll() is None:
            proc.kill()
        if holder:
            holder.close()
    assert proc.returncode == -signal_number, err
    assert not list(tmp_path.rglob("*.tmp"))
    assert not list(tmp_path.glob("*.out.csv"))


# ---- memory --------------------------------------------------------------------------------------------

def limited_to(megabytes):
    def limit():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (megabytes << 20, megabytes << 20))
    return limit


@pytest.mark.parametrize("levels", ["98", "all"])
def test_memory_stays_bounded_whatever_one_cast_file_holds(batch, tmp_path, windows, levels):
    """Under a 300 MiB address space: 98 levels followed by 4 GiB of padding are read only as far
    as the levels need; a file of 4 GiB without a line end and /dev/zero are each their cast's
    error 98, named, and the casts after them are computed."""
    if not address_space_limit_works(batch, windows):
        pytest.skip("no address-space limit or /dev/zero under wine or a sanitizer")
    good = levels_text(perturbed(5))
    expected = reference(batch, tmp_path, "x.dat", good)
    work = tmp_path / "work"
    work.mkdir()
    with open(work / "a_padded.dat", "wb") as f:  # sparse: the padding costs the disk nothing
        f.write(good.encode())
        f.truncate(len(good) + (4 << 30))
    with open(work / "b_no_line_end.dat", "wb") as f:
        f.truncate(4 << 30)
    (work / "c_after.dat").write_text(good)
    done = subprocess.run(batch + ["--levels", levels, "-j", "2", "a_padded.dat", "b_no_line_end.dat", "/dev/zero",
                                   "c_after.dat", "-o", "out"], cwd=work, capture_output=True, timeout=120,
                          preexec_fn=limited_to(300))
    assert done.returncode == 1, done.stderr
    lines = done.stderr.decode().splitlines()
    failed = [line for line in lines if "error" in line]
    padded_fails = levels == "all"  # every level to the end: the padding's NULs are the next level
    names = (["a_padded.dat"] if padded_fails else []) + ["b_no_line_end.dat", "/dev/zero"]
    assert [line.split(": ")[1] for line in failed] == names, lines
    assert all("error 98 (cannot allocate memory for the file buffer - out of memory)" in line for line in failed)
    assert (work / "out" / "c_after.out.txt").read_bytes() == expected
    if not padded_fails:
        assert (work / "out" / "a_padded.out.txt").read_bytes() == expected
    assert SUMMARY.fullmatch((lines[-1] + "\n").encode()).group(1) == b"4"

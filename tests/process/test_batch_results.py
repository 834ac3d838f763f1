"""How pycnova-batch writes its results and reports what the system refused: each result written
once, also over an earlier one; a failure to open, read or write named with the system's reason
and the same status whatever the input; a full or read-only file system stopping the run with one
line; a killed run leaving no temporary file; the summary after an interrupt counting exactly the
results there are."""
import fcntl
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import INPUT_NAME, RESULT_NAME, STRACE, default_signals, reachable_by_others, strace_works
from test_batch import SUMMARY, batch, levels_text, perturbed, run_batch, write_table  # noqa: F401

RESULT_BYTES = 11430  # a result table of 98 levels


def make_casts(root, count, levels=98):
    for k in range(count):
        (root / f"c{k:03}").mkdir(parents=True)
        (root / f"c{k:03}" / INPUT_NAME).write_text(levels_text(perturbed(k, levels)))


def failure_lines(stderr):
    return [line for line in stderr.decode().splitlines() if not SUMMARY.fullmatch((line + "\n").encode())]


def summary(stderr):
    found = SUMMARY.search(stderr)
    assert found, stderr
    return int(found.group(1)), int(found.group(3))


def traced_env():
    """The environment of a run under strace: LeakSanitizer cannot work under ptrace."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    return env


def native(batch):
    if len(batch) > 1:
        pytest.skip("traces or signals the native binary, not one run under an emulator")


# ---- each result written once ----------------------------------------------------------------------

def test_rerun_writes_each_result_once(batch, tmp_path):
    """A second run over the same inputs replaces the results, writing each one's bytes once."""
    native(batch)
    if not strace_works():
        pytest.skip("needs a working strace")
    make_casts(tmp_path / "tree", 3)
    write_table(tmp_path / "casts.csv", [("k1", perturbed(1)), ("k2", perturbed(2))], extra=False)
    first = run_batch(batch, tmp_path, "tree", "casts.csv", "--tables", "-j", "2")
    assert first.returncode == 0, first.stderr
    results = [p for p in tmp_path.rglob("*") if p.is_file() and (p.name == RESULT_NAME or ".out." in p.name
                                                                   or p.parent.name == "casts.tables")]
    assert len(results) == 6
    before = {p: p.read_bytes() for p in results}

    log = tmp_path / "trace"  # a file per thread: no call split across lines
    again = subprocess.run([STRACE, "-ff", "-qq", "-y", "-o", str(log), "-e", "trace=write,writev,pwrite64"] + batch +
                           ["tree", "casts.csv", "--tables", "-j", "2"], cwd=tmp_path, capture_output=True,
                           timeout=60, preexec_fn=default_signals, env=traced_env())
    assert again.returncode == 0, again.stderr
    traced = "".join(p.read_text() for p in tmp_path.glob("trace.*"))
    here = os.path.realpath(tmp_path)  # only the writes to files here: a sanitizer writes its own
    written = sum(int(n) for path, n in re.findall(r"^(?:write|writev|pwrite64)\(\d+<([^>]*)>[^,]*,.*= (\d+)$",
                                                   traced, re.M) if path.startswith(here + "/"))
    assert written == sum(len(b) for b in before.values())
    assert {p: p.read_bytes() for p in results} == before
    assert not list(tmp_path.rglob("*.tmp"))


# ---- failures named with the system's reason ---------------------------------------------------------

def test_unreadable_inputs_are_named_with_the_reason_and_the_same_status(batch, request):
    """A cast file and a table the user may not read: each named with the system's text, the others
    computed, status 1 for both forms."""
    if os.geteuid() != 0 or request.config.getoption("--emulator"):
        pytest.skip("needs root to drop to nobody, without an emulator")
    if not reachable_by_others(batch[-1]):
        pytest.skip("the binary is out of reach of other users")
    work = Path(tempfile.mkdtemp(prefix="pycnova-batch-denied-"))
    try:
        make_casts(work / "tree", 2)
        write_table(work / "locked.csv", [("k1", perturbed(1))], extra=False)
        write_table(work / "open.csv", [("k1", perturbed(1))], extra=False)
        for path in work.rglob("*"):
            os.chmod(path, 0o777 if path.is_dir() else 0o666)
        os.chmod(work, 0o777)
        os.chmod(work / "tree" / "c001" / INPUT_NAME, 0)
        os.chmod(work / "locked.csv", 0)

        def as_nobody():
            default_signals()
            nobody = __import__("pwd").getpwnam("nobody")
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)

        for inputs in (["tree"], ["locked.csv", "open.csv"]):
            done = subprocess.run(batch + inputs, cwd=work, capture_output=True, timeout=60, preexec_fn=as_nobody)
            assert done.returncode == 1, done.stderr
            denied = "tree/c001/" + INPUT_NAME if inputs == ["tree"] else "locked.csv"
            assert failure_lines(done.stderr) == [
                f"pycnova-batch: {denied}: error 30 (open failure): {os.strerror(13)}"]
        assert (work / "tree" / "c000" / RESULT_NAME).exists() and (work / "open.out.csv").exists()
    finally:
        shutil.rmtree(work)


@pytest.mark.parametrize("syscall,target,error,line", [
    ("read", "input", "EIO", "{input}: error 39 (error during read): {reason}"),
    ("linkat", None, "EMLINK", "{input} -> {result}: error 38 (error during write): {reason}"),
])
def test_failure_to_read_or_write_names_the_file_and_the_reason(batch, tmp_path, syscall, target, error, line):
    """A refusal injected into one cast's system call: that cast named with the system's text, its
    result absent, the other casts computed."""
    native(batch)
    if not strace_works():
        pytest.skip("needs a working strace")
    make_casts(tmp_path / "tree", 3)
    input_, result = f"tree/c001/{INPUT_NAME}", f"tree/c001/{RESULT_NAME}"
    # Without a path, the second call: that of c001's result at -j1.
    inject = f"inject={syscall}:error={error}" + ("" if target else ":when=2")
    command = [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscall}", "-e", inject]
    if target:
        command += ["-P", str(tmp_path / (input_ if target == "input" else result))]
    done = subprocess.run(command + batch + ["tree", "-j", "1"], cwd=tmp_path, capture_output=True, timeout=60,
                          preexec_fn=default_signals, env=traced_env())
    reason = os.strerror(getattr(__import__("errno"), error))
    assert done.returncode == 1, done.stderr
    assert failure_lines(done.stderr) == ["pycnova-batch: " + line.format(input=input_, result=result,
                                                                          reason=reason)]
    assert not (tmp_path / result).exists()
    assert [p.stat().st_size for p in sorted(tmp_path.rglob(RESULT_NAME))] == [RESULT_BYTES] * 2
    assert not list(tmp_path.rglob("*.tmp"))


def test_results_over_the_file_size_limit_are_named_and_absent(batch, tmp_path):
    """RLIMIT_FSIZE below a result's size (SIGXFSZ ignored, as a shell's ulimit -f with trap leaves
    it): every result refused with the system's text, none left whole or in part."""
    native(batch)
    make_casts(tmp_path / "tree", 2)

    def limited():
        default_signals()
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    done = subprocess.run(batch + ["tree", "-j", "1"], cwd=tmp_path, capture_output=True, timeout=60,
                          preexec_fn=limited)
    assert done.returncode == 1, done.stderr
    assert failure_lines(done.stderr) == [
        f"pycnova-batch: tree/c00{k}/{INPUT_NAME} -> tree/c00{k}/{RESULT_NAME}: error 38 (error during write): "
        f"{os.strerror(27)}" for k in range(2)]
    assert sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*") if p.is_file()) == [
        f"tree/c00{k}/{INPUT_NAME}" for k in range(2)]


def write_cnv(path):
    from test_batch_cnv import NMEA, cnv_text, levels, ship_rows
    path.write_text(cnv_text(ship_rows(levels(20000)), top=NMEA))


# The first read of a table is the header's, the second the first block of the run: the third
# fails. A .cnv file's second read fails, past its header.
@pytest.mark.parametrize("name,when", [("casts.csv", 3), ("cast.cnv", 2)])
def test_failure_to_read_a_table_or_cnv_leaves_its_result_unwritten(batch, tmp_path, name, when):
    """A read refused half-way through a table or a .cnv file: named with the reason, its result
    not written from the part that was read."""
    native(batch)
    if not strace_works():
        pytest.skip("needs a working strace")
    if name.endswith(".csv"):
        write_table(tmp_path / name, [(f"k{k:04}", perturbed(k)) for k in range(1200)], extra=False)
    else:
        write_cnv(tmp_path / name)
    command = [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=read", "-e", f"inject=read:error=EIO:when={when}",
               "-P", str(tmp_path / name)]
    done = subprocess.run(command + batch + [name, "-j", "2"], cwd=tmp_path, capture_output=True, timeout=60,
                          preexec_fn=default_signals, env=traced_env())
    assert done.returncode == 1, done.stderr
    assert failure_lines(done.stderr) == [f"pycnova-batch: {name}: error 39 (error during read): {os.strerror(5)}"]
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]


# ---- a failure that every later result would meet ----------------------------------------------------

@pytest.fixture
def small_mount(tmp_path):
    """A tmpfs of 200 KiB of this test's own, mounted and unmounted by it; `remount(options)`
    changes it."""
    point = tmp_path / "mnt"
    point.mkdir()

    def mount(options):
        return subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(point)],
                              capture_output=True).returncode == 0

    if os.geteuid() != 0 or not shutil.which("mount") or not mount("size=200k,mode=0777"):
        pytest.skip("needs root and a tmpfs mount")
    try:
        yield point, lambda options: mount("remount," + options)
    finally:
        subprocess.run(["umount", "-l", str(point)], capture_output=True)


@pytest.mark.parametrize("fault", ["full", "read-only"])
@pytest.mark.parametrize("form", ["directory", "table"])
def test_full_or_read_only_file_system_stops_the_run_once(batch, tmp_path, small_mount, fault, form, windows):
    """The first failure that every later result would meet: one line with the system's reason
    (wine's own text for it under wine), status 1, and every result there complete."""
    point, remount = small_mount
    if form == "directory":
        make_casts(tmp_path / "tree", 60)
        arguments = ["tree", "-o", str(point / "out")]
    else:
        write_table(tmp_path / "casts.csv", [(f"k{k:02}", perturbed(k)) for k in range(60)], extra=False)
        arguments = ["casts.csv", "-o", str(point), "--tables"]
    if fault == "read-only":
        (point / "out").mkdir()
        assert remount("ro")
        reason = os.strerror(30)  # EROFS
    else:
        reason = os.strerror(28)  # ENOSPC
    done = run_batch(batch, tmp_path, *arguments, "-j", "4")
    assert done.returncode == 1, done.stderr
    lines = failure_lines(done.stderr)
    assert len(lines) == 1 and (windows or lines[0].endswith(reason)), done.stderr
    files = [p for p in point.rglob("*") if p.is_file()]
    if fault == "full":
        assert files, "some results fit"
    assert [p.stat().st_size for p in files] == [RESULT_BYTES] * len(files)  # only complete results
    if form == "directory" and fault == "full":
        casts, failed = summary(done.stderr)
        assert casts - failed == len(files)


def test_output_directory_removed_during_the_run_stops_it_once(batch, tmp_path, windows):
    if windows:
        pytest.skip("wine lets another process delete a result being written, which Windows refuses")
    casts = tmp_path / "casts"
    casts.mkdir()
    for k in range(4000):
        (casts / f"c{k:04}.dat").write_text(levels_text(perturbed(k, 2)))
    out = tmp_path / "out"
    proc = subprocess.Popen(batch + ["casts", "-o", "out", "--levels", "2", "-j", "2"], cwd=tmp_path,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=default_signals)
    deadline = time.monotonic() + 30
    while not list((out / "casts").glob("c*.out.txt"))[:50] and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.002)
    out.rename(tmp_path / "moved")  # gone at once, as far as the run's paths go
    _, err = proc.communicate(timeout=60)
    if proc.returncode == 0:
        pytest.skip("the run ended before its output directory was gone")
    assert proc.returncode == 1, err
    lines = failure_lines(err)
    assert len(lines) == 1 and lines[0].endswith(os.strerror(2)), err  # ENOENT
    computed, failed = summary(err)
    assert 0 < computed < 4000 and failed >= 1
    moved = list((tmp_path / "moved" / "casts").iterdir())
    assert moved and all(p.name.endswith(".out.txt") and p.stat().st_size > 0 for p in moved)


# ---- a killed run, and one interrupted ---------------------------------------------------------------

def test_killed_table_run_leaves_no_temporary_file(batch, tmp_path):
    """SIGKILL in the middle of a table run, then a second run: only the inputs and complete results
    remain."""
    native(batch)
    write_table(tmp_path / "big.csv", [(f"k{k:05}", perturbed(k % 50)) for k in range(12000)], extra=False)
    proc = subprocess.Popen(batch + ["big.csv", "-j", "1"], cwd=tmp_path, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=default_signals)
    # Killed once the table's result is open: a file without a name, or one under a temporary name.
    def writing():
        try:
            return any("(deleted)" in os.readlink(f) or os.readlink(f).endswith(".tmp")
                       for f in Path(f"/proc/{proc.pid}/fd").iterdir())
        except OSError:
            return False
    deadline = time.monotonic() + 30
    while not writing() and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.001)
    time.sleep(0.05)
    if proc.poll() is not None:
        pytest.skip("the run ended before the kill")
    proc.kill()
    proc.wait(timeout=30)
    left = sorted(p.name for p in tmp_path.iterdir())
    if left != ["big.csv"]:  # a system without unnamed files: a temporary name, for the next run to remove
        assert len(left) == 2 and re.fullmatch(r"\.big\.out\.csv\.\d+-\d+\.tmp", left[0]), left

    done = run_batch(batch, tmp_path, "big.csv", "-j", "4")
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["big.csv", "big.out.csv"]
    assert (tmp_path / "big.out.csv").read_text().count("\n") == 1 + 12000 * 98


def test_a_later_run_removes_the_temporary_files_of_ended_writers_only(batch, tmp_path, windows):
    """Temporary files of a table's results by the naming rule: one left by a process that ended is
    removed before the results are written; one whose writer still holds it (a lock) is kept, as
    are files the rule does not name."""
    write_table(tmp_path / "casts.csv", [("k1", perturbed(1)), ("k2", perturbed(2))], extra=False)
    stale = [".casts.out.csv.4194305-0.tmp", ".casts.out.csv.17-3.tmp"]
    kept = [".casts.out.csv.tmp", ".casts.out.csv.x-1.tmp", "casts.out.csv.17-3.tmp", ".other.csv.17-3.tmp"]
    for name in stale + kept:
        (tmp_path / name).write_text("left behind")
    live = tmp_path / ".casts.out.csv.4194305-1.tmp"
    with open(live, "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        done = run_batch(batch, tmp_path, "casts.csv")
    assert done.returncode == 0, done.stderr
    left = sorted(p.name for p in tmp_path.iterdir())
    if windows:  # a lock of this process does not stop wine's deletion: only the rule is checked
        left = [name for name in left if name != live.name]
        kept_here = kept
    else:
        kept_here = kept + [live.name]
    assert left == sorted(kept_here + ["casts.csv", "casts.out.csv"])


def test_summary_after_an_interrupt_counts_every_result_written(batch, tmp_path, windows):
    if windows:
        pytest.skip("the interrupt is a POSIX signal here")
    casts = tmp_path / "casts"
    casts.mkdir()
    for k in range(6000):
        (casts / f"c{k:04}.dat").write_text(levels_text(perturbed(k, 2)))
    proc = subprocess.Popen(batch + ["casts", "--levels", "2", "-j", "4"], cwd=tmp_path, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, preexec_fn=default_signals)
    deadline = time.monotonic() + 30
    while len(list(casts.glob("*.out.txt"))) < 300 and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.005)
    proc.send_signal(signal.SIGINT)
    _, err = proc.communicate(timeout=60)
    if b"interrupted" not in err:
        pytest.skip("the run ended before the interrupt")
    computed, failed = summary(err)
    assert failed == 0
    assert computed == len(list(casts.glob("*.out.txt")))
    assert not list(casts.glob(".*"))


def fill(point):
    """Fills the file system at `point` to the last byte."""
    with open(point / "filler", "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError:
            pass


@pytest.mark.parametrize("kind", ["netCDF-4 grid", "classic grid", "station", "section", "collection"])
def test_a_full_disk_stops_the_run_once_for_every_output_kind(batch, tmp_path, small_mount, kind, windows):
    """A NetCDF result of either format, a .cnv station's result, a section and a cruise's collection
    that meet a full file system: one line with the system's "no space", no other input started
    after it, status 1."""
    import test_batch_netcdf as nctest
    from test_batch_cnv import cnv_text, deep_cruise, levels, ship_rows
    point, _ = small_mount
    if kind.endswith("grid"):
        if nctest.netCDF4 is None or not nctest.has_netcdf(batch, tmp_path):
            pytest.skip("needs NetCDF")
        form = "NETCDF4" if kind.startswith("netCDF-4") else "NETCDF3_64BIT_OFFSET"
        for name in ("first.nc", "second.nc"):
            nctest.write_grid(tmp_path / "classic.nc", lats=30, lons=40)
            with nctest.netCDF4.Dataset(tmp_path / "classic.nc") as src, \
                    nctest.netCDF4.Dataset(tmp_path / name, "w", format=form) as dst:
                for d, dim in src.dimensions.items():
                    dst.createDimension(d, len(dim))
                for v, var in src.variables.items():
                    fill_value = getattr(var, "_FillValue", None)
                    out = dst.createVariable(v, var.dtype, var.dimensions, fill_value=fill_value)
                    out.setncatts({a: var.getncattr(a) for a in var.ncattrs() if a != "_FillValue"})
                    out[:] = var[:]
        arguments = ["first.nc", "second.nc", "-o", point]
        named = "first.nc"
    elif kind == "section":
        stations = deep_cruise(tmp_path)  # results fit, 3.4 MB of velocities a pair do not
        arguments = [*stations, "--velocities", "--grid", "0.05", "-o", point]
        named = "the section"
    else:
        for k in range(3):
            (tmp_path / f"s{k}.cnv").write_text(cnv_text(ship_rows(levels(5)),
                                                           top=f"** Latitude: {36 + k}\n** Longitude: -121"))
        if kind == "station":
            fill(point)
            arguments = ["s0.cnv", "s1.cnv", "s2.cnv", "-o", point, "-j", "1"]
            named = "s0.cnv"
        else:
            (tmp_path / "out").mkdir()
            fill(point)
            arguments = ["s0.cnv", "s1.cnv", "s2.cnv", "-o", "out", "--netcdf", point / "cruise.nc"]
            named = "the cruise"
            if not nctest.has_netcdf(batch, tmp_path):
                pytest.skip("needs NetCDF")
    done = run_batch(batch, tmp_path, *arguments)
    assert done.returncode == 1, done.stderr
    lines = done.stderr.decode().splitlines()
    assert len(lines) == 2 and " casts, " in lines[1], done.stderr
    assert named in lines[0] and (windows or lines[0].endswith(os.strerror(28))), lines[0]
    assert ", 1 failed" in lines[1]
    assert not [p for p in point.rglob("*") if p.name.endswith(".tmp")]

"""The input profile file as users hand it over: layouts that read alike, each way of failing with its
report and status, files without permissions, surplus lines, very long lines."""
import os
import resource
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import deep_directory

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = (ROOT / "examples" / "input_example_pycnova.dat").read_bytes()
HEADER, *LEVELS = EXAMPLE.splitlines(keepends=True)
PREVIOUS = b"a previous result, to be left as it is\r\n"

TEXTS = {
    9: "permission to access file denied",
    24: "end-of-file during read",
    29: "file not found",
    59: "list-directed I/O syntax error",
    64: "input conversion error",
    98: "cannot allocate memory for the file buffer - out of memory",
}


def report(number, path):
    """The report line of an input-file error, as the first line on standard error (CR kept)."""
    return f"forrtl: severe ({number}): {TEXTS[number]}, unit 1, file {path}\r".encode()


def input_path(run):
    return run.full_path("input_example_pycnova.dat")


def first_line(done):
    return done.stderr.split(b"\n")[0]


def with_line_ends(end, last=True):
    lines = [line.rstrip(b"\n") for line in EXAMPLE.splitlines(keepends=True)]
    return end.join(lines) + (end if last else b"")


@pytest.fixture(scope="module")
def example_result(command, tmp_path_factory):
    """The result table of the bundled profile as the program writes it."""
    work = tmp_path_factory.mktemp("example")
    (work / "input_example_pycnova.dat").write_bytes(EXAMPLE)
    done = subprocess.run(command, cwd=work, input=b"\n", capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return (work / "output_pycnova.dat").read_bytes()


LAYOUTS = {
    "CR-LF": with_line_ends(b"\r\n"),
    "LF-without-last-end": with_line_ends(b"\n", last=False),
    "CR-LF-without-last-end": with_line_ends(b"\r\n", last=False),
    "tabs-and-commas": HEADER + b"".join(b",\t".join(line.split()) + b"\n" for line in LEVELS),
    "levels-over-three-lines": HEADER + b"".join(b"\n".join(line.split()) + b"\n" for line in LEVELS),
    "blank-lines-between": HEADER + b"\n \r\n\t\n".join(LEVELS),
    "rest-of-lines-ignored": HEADER + b"".join(line.rstrip() + b" 99 ') junk\n" for line in LEVELS),
    "surplus-lines": EXAMPLE + b"surplus ' ) \xff never read\n" * 1000 + b"\x00" * 100000,
    "very-long-lines": b"h" * 3_000_000 + b"\n" + b" " * 3_000_000 + b"".join(LEVELS),
}


@pytest.mark.parametrize("content", LAYOUTS.values(), ids=LAYOUTS.keys())
def test_layouts_read_like_the_plain_profile(run, example_result, content):
    run.put_input(content)
    done = run()
    assert done.returncode == 0, done.stderr
    assert run.result.read_bytes() == example_result
    assert (run.cwd / "input_example_pycnova.dat").read_bytes() == content  # never written


FAILURES = {
    "empty": (b"", 24),
    "header-only": (HEADER, 24),
    "97-levels": (HEADER + b"".join(LEVELS[:97]), 24),
    "CR-alone-line-ends": (with_line_ends(b"\r"), 24),
    "98th-level-short": (HEADER + b"".join(LEVELS[:97]) + b"6010.85 34.7149\n", 24),
    "syntax-error-at-the-last-level": (HEADER + b"".join(LEVELS[:97]) + b"6010.85 34.7149 1..5\n", 59),
    "quoted-text-left-open": (HEADER + b"'depth\n" + b"".join(LEVELS), 59),
    "overflow": (HEADER + b"1E400 35 4\n" + b"".join(LEVELS), 64),
    "truth-value": (HEADER + b"10 35 T\n" + b"".join(LEVELS), 64),
}


@pytest.mark.parametrize("content,status", FAILURES.values(), ids=FAILURES.keys())
def test_failures_report_unit_1_and_leave_the_result_alone(run, content, status):
    run.put_input(content)
    run.result.write_bytes(PREVIOUS)
    done = run()
    assert done.returncode == status
    assert first_line(done) == report(status, input_path(run))  # no system-error line before it
    assert done.stdout == b""
    assert run.result.read_bytes() == PREVIOUS


def test_nulls_repeat_counts_and_slashes_read_as_their_plain_values(run, tmp_path):
    """Two commas, a repeat count and a slash inside a level, through the shipped program; the plain
    profile they stand for is checked apart from the program's code by tools/check/check_results.py."""
    plain, grammar = list(LEVELS), list(LEVELS)
    z, s, t = LEVELS[4].split()
    grammar[4], plain[4] = z + b",," + t + b"\n", z + b" 0 " + t + b"\n"  # a null value is 0
    z, s, t = LEVELS[9].split()
    grammar[9], plain[9] = z + b" " + s + b" /\n", z + b" " + s + b" 0\n"  # the slash leaves t at 0
    z, s, t = LEVELS[19].split()
    grammar[19], plain[19] = z + b" 2*" + s + b"\n", z + b" " + s + b" " + s + b"\n"
    z, s, t = LEVELS[29].split()
    grammar[29], plain[29] = z + b" " + s + b" " + t + b" 3*0\n", LEVELS[29]  # the rest of the line
    grammar[30], plain[30] = b"3*0\n", b"0 0 0\n"
    run.put_input(HEADER + b"".join(grammar))
    done = run()
    assert done.returncode == 0, done.stderr
    (tmp_path / "plain.dat").write_bytes(HEADER + b"".join(plain))
    check = subprocess.run([sys.executable, str(ROOT / "tools" / "check" / "check_results.py"), str(tmp_path / "plain.dat"),
                            str(run.result)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr


def test_read_that_the_system_refuses_gives_39_with_its_reason(run, request):
    """A read that fails for a reason of the system's own, with no fault injected: the input is the
    program's own memory file, whose offset 0 is never mapped (EIO)."""
    if request.config.getoption("--emulator") or not os.path.exists("/proc/self/mem"):
        pytest.skip("Linux /proc")
    (run.cwd / "input_example_pycnova.dat").symlink_to("/proc/self/mem")
    done = run()
    assert done.returncode == 39
    lines = done.stderr.split(b"\n")
    assert lines[0] == b"forrtl: " + os.strerror(5).encode() + b"\r"
    assert lines[1] == f"forrtl: severe (39): error during read, unit 1, file {input_path(run)}\r".encode()


def test_absent_file_is_created_empty_and_ends_with_24(run):
    done = run()
    assert done.returncode == 24
    assert first_line(done) == report(24, input_path(run))
    assert (run.cwd / "input_example_pycnova.dat").read_bytes() == b""
    assert not run.result.exists()


def test_directory_of_that_name_gives_9(run):
    (run.cwd / "input_example_pycnova.dat").mkdir()
    done = run()
    assert done.returncode == 9
    assert first_line(done) == report(9, input_path(run))


def test_removed_working_directory_gives_29_with_the_bare_name(run, command, request):
    if request.config.getoption("--emulator"):
        pytest.skip("POSIX shell and working directory")
    gone = run.cwd / "gone"
    gone.mkdir()
    script = 'cd "$1" && rmdir "$1" && shift && exec "$@"'
    done = subprocess.run(["/bin/sh", "-c", script, "sh", str(gone), *command], input=b"\n",
                          capture_output=True, timeout=60)
    assert done.returncode == 29
    assert first_line(done) == report(29, "input_example_pycnova.dat")


@pytest.mark.parametrize("length", [256, 257])
def test_path_over_256_characters_gives_way_to_the_bare_name(run, length):
    deep = deep_directory(run, "input_example_pycnova.dat", length)
    deep.put_input(HEADER)
    done = deep()
    assert done.returncode == 24
    shown = input_path(deep) if length <= 256 else "input_example_pycnova.dat"
    assert first_line(done) == report(24, shown)


def test_surplus_lines_are_never_read(run, example_result, request):
    """The profile arrives through a pipe that never ends: reading past the record of the last level
    would wait for ever."""
    if request.config.getoption("--emulator"):
        pytest.skip("POSIX named pipe")
    fifo = run.cwd / "input_example_pycnova.dat"
    os.mkfifo(fifo)
    held = os.open(fifo, os.O_RDWR)  # keeps the pipe open, so it has no end
    try:
        os.write(held, EXAMPLE + b"a surplus line without a line end")
        done = run(timeout=30)
    finally:
        os.close(held)
    assert done.returncode == 0, done.stderr
    assert run.result.read_bytes() == example_result


def test_pipe_whose_writer_ends_early_gives_24(run, request):
    """The writer closes the pipe after two levels: the program sees the end, as for a short file."""
    if request.config.getoption("--emulator"):
        pytest.skip("POSIX named pipe")
    fifo = run.cwd / "input_example_pycnova.dat"
    os.mkfifo(fifo)
    proc = run.start()
    try:
        with open(fifo, "wb") as writer:  # opens once the program has opened the pipe
            writer.write(HEADER + b"".join(LEVELS[:2]))
        out, err = proc.communicate(b"\n", timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    assert proc.returncode == 24
    assert err.split(b"\n")[0] == report(24, input_path(run))
    assert not run.result.exists()


# ---- without permissions -------------------------------------------------------------------------

def test_read_only_input_file_is_read_normally(unprivileged, example_result):
    run, child = unprivileged
    run.put_input()
    os.chmod(run.cwd / "input_example_pycnova.dat", 0o444)
    done = run(child=child)
    assert done.returncode == 0, done.stderr
    assert run.result.read_bytes() == example_result


@pytest.mark.parametrize("case", ["unreadable-file", "absent-in-read-only-directory"])
def test_no_access_on_both_attempts_gives_9(unprivileged, case):
    run, child = unprivileged
    if case == "unreadable-file":
        run.put_input()
        os.chmod(run.cwd / "input_example_pycnova.dat", 0o200)
    else:
        os.chmod(run.cwd, 0o555)
    done = run(child=child)
    assert done.returncode == 9, done.stderr
    assert first_line(done) == report(9, input_path(run))
    assert case == "unreadable-file" or not (run.cwd / "input_example_pycnova.dat").exists()


# ---- memory ----------------------------------------------------------------------------------------

def test_record_too_long_for_memory_gives_98(run, request):
    """A record of 1 GiB (a sparse file) under a 256 MiB address-space limit: the record buffer
    cannot grow, and the run ends with report 98 instead of a crash."""
    if request.config.getoption("--emulator"):
        pytest.skip("POSIX resource limits")
    program = Path(run.command[-1]).read_bytes()
    if b"__asan_init" in program or b"__tsan_init" in program:
        pytest.skip("the sanitizers reserve more address space than the limit allows")
    target = run.put_input(HEADER)
    with open(target, "r+b") as f:
        f.truncate(len(HEADER) + (1 << 30))

    def child():
        resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))

    done = run(child=child, timeout=120)
    assert done.returncode == 98, done.stderr
    assert first_line(done) == report(98, input_path(run))

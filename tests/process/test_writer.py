"""The result table file: an older file replaced, and each way of failing to write it, with what the
file holds afterwards."""
import errno
import os
import resource
import signal
from pathlib import Path

import pytest

from conftest import deep_directory

GOLDEN = (Path(__file__).resolve().parents[1] / "data" / "output_example.dat").read_bytes()
HEADER_BYTES = 62
LINE_BYTES = 116
OLD_1000_LINES = b"".join(b"%04d an older result line, longer than the lines of a new table ...\r\n" % i
                          for i in range(1000))


def report(number, text, run):
    """The report line of a result-file error, as its first line on standard error (CR kept)."""
    path = run.full_path("output_pycnova.dat")
    return f"forrtl: severe ({number}): {text}, unit 2, file {path}\r".encode()


def stderr_lines(done):
    return done.stderr.split(b"\n")


@pytest.mark.parametrize("older", [None, b"", GOLDEN[:500], OLD_1000_LINES, b"x" * 20000],
                         ids=["absent", "empty", "shorter", "1000-lines", "long-line-without-end"])
def test_older_file_is_replaced_by_exactly_the_new_table(run, older):
    run.put_input()
    if older is not None:
        run.result.write_bytes(older)
    done = run()
    assert done.returncode == 0, done.stderr
    assert run.result.read_bytes() == GOLDEN


def test_result_name_is_a_directory(run):
    run.put_input()
    run.result.mkdir()
    (run.result / "kept").write_bytes(b"kept")
    done = run()
    assert done.returncode == 9
    assert stderr_lines(done)[0] == report(9, "permission to access file denied", run)
    assert done.stdout == b""
    assert (run.result / "kept").read_bytes() == b"kept"


def native_only(request, what):
    if request.config.getoption("--emulator"):
        pytest.skip(f"{what}: the native program only")


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_full_device_reports_the_system_text_first(run, request):
    native_only(request, "a POSIX device and its error text")
    run.put_input()
    run.result.symlink_to("/dev/full")
    done = run()
    assert done.returncode == 38
    lines = stderr_lines(done)
    assert lines[0] == f"forrtl: {os.strerror(errno.ENOSPC)}\r".encode()
    assert lines[1] == report(38, "error during write", run)
    assert done.stdout == b""


def file_size_limit(limit):
    def child():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write is refused instead of the process killed
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return child


# (limit in bytes, data lines that reach the file). The older file is longer than any limit, so what
# the file holds shows the cut after the header as well.
LIMITS = [
    (HEADER_BYTES + 50, 0),
    (HEADER_BYTES + 3 * LINE_BYTES, 3),
    (HEADER_BYTES + 49 * LINE_BYTES + 113, 49),
    (HEADER_BYTES + 97 * LINE_BYTES + 1, 97),
]


@pytest.mark.parametrize("limit,kept", LIMITS, ids=[f"{k}-lines" for _, k in LIMITS])
def test_write_refused_part_way_keeps_every_whole_line_before(run, request, limit, kept):
    native_only(request, "POSIX resource limits and their error text")
    run.put_input()
    run.result.write_bytes(OLD_1000_LINES)
    done = run(child=file_size_limit(limit))
    assert done.returncode == 38
    lines = stderr_lines(done)
    assert lines[0] == f"forrtl: {os.strerror(errno.EFBIG)}\r".encode()
    assert lines[1] == report(38, "error during write", run)
    assert run.result.read_bytes() == GOLDEN[:HEADER_BYTES + kept * LINE_BYTES]


def test_refused_header_never_cuts_an_older_file_shorter(run, request):
    """An older result of 30 bytes and a file-size limit of 40: the header gets 40 bytes in before it
    is refused, and is taken back to the older file's size, not to its own start."""
    native_only(request, "POSIX resource limits and their error text")
    run.put_input()
    run.result.write_bytes(b"an older result of 30 bytes.\r\n")
    done = run(child=file_size_limit(40))
    assert done.returncode == 38
    assert stderr_lines(done)[1] == report(38, "error during write", run)
    assert run.result.read_bytes() == GOLDEN[:30]


def test_full_path_limit_counts_characters_not_bytes(run):
    """A working directory of non-ASCII names: the full path is under 256 characters but over 256
    bytes, so the result is written and the input's report names its full path."""
    name = "海洋密度剖面" * 8
    deep = type(run)(run.command, run.cwd / name / name)
    deep.cwd.mkdir(parents=True)
    full = deep.full_path("output_pycnova.dat")
    assert len(full) <= 256 < len(full.encode())
    deep.put_input()
    done = deep()
    assert done.returncode == 0, done.stderr
    assert deep.result.read_bytes() == GOLDEN
    (deep.cwd / "input_example_pycnova.dat").write_bytes(b"header only\r\n")
    done = deep()
    assert done.returncode == 24
    path = deep.full_path("input_example_pycnova.dat")
    assert stderr_lines(done)[0] == f"forrtl: severe (24): end-of-file during read, unit 1, file {path}\r".encode()


@pytest.mark.parametrize("length,status", [(256, 0), (257, 43)])
def test_longest_full_path(run, length, status):
    deep = deep_directory(run, "output_pycnova.dat", length)
    deep.put_input()
    done = deep()
    assert done.returncode == status, done.stderr
    if status == 0:
        assert deep.result.read_bytes() == GOLDEN
    else:
        assert stderr_lines(done)[0] == report(43, "file name specification error", deep)
        assert not deep.result.exists()


@pytest.mark.parametrize("input_content,status", [
    (None, 24),
    (b"header only\r\n", 24),
    (b"header\r\n1 35 2\r\n2 abc 3\r\n", 59),
], ids=["input-absent", "header-only", "syntax-error"])
def test_run_failing_while_reading_leaves_the_result_file_as_it_was(run, input_content, status):
    if input_content is not None:
        run.put_input(input_content)
    run.result.write_bytes(OLD_1000_LINES)
    done = run()
    assert done.returncode == status
    assert done.stdout == b""
    assert run.result.read_bytes() == OLD_1000_LINES


# ---- without write permission --------------------------------------------------------------------

def test_read_only_result_file_gives_47_and_keeps_its_content(unprivileged):
    run, child = unprivileged
    run.put_input()
    run.result.write_bytes(OLD_1000_LINES)
    os.chmod(run.result, 0o444)
    done = run(child=child)
    assert done.returncode == 47, done.stderr
    assert stderr_lines(done)[0] == report(47, "write to READONLY file", run)  # no system-error line
    assert run.result.read_bytes() == OLD_1000_LINES


def test_absent_result_in_a_directory_that_may_not_be_written_gives_9(unprivileged):
    run, child = unprivileged
    run.put_input()
    os.chmod(run.cwd, 0o555)
    done = run(child=child)
    assert done.returncode == 9, done.stderr
    assert stderr_lines(done)[0] == report(9, "permission to access file denied", run)
    assert not run.result.exists()

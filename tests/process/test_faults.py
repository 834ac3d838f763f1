"""System calls of a run failing one at a time, injected by strace into the real binary.

Each case fails one call the program makes on a particular file (found by its path, so the count of
calls is the program's own: the N-th write to the result file is its N-th line) and checks the exit
status, the first lines of the report and what became of the result file: untouched when the
failure comes before the result file is opened, every line written before kept when it comes later.
Standard input, output and error are files in the run's directory, so that their calls can be
picked out by path as well.
"""
import errno
import os
import shutil
import subprocess

import pytest

from conftest import EXAMPLE, INPUT_NAME, RESULT_NAME, STRACE, strace_works

# An older result file the run must either leave alone or replace: longer than a new one.
OLD_RESULT = b"".join(b"old result line %04d\r\n" % i for i in range(1000))
HEADER_SIZE = 62
LINE_SIZE = 116


pytestmark = pytest.mark.skipif(not strace_works(), reason="needs a working strace (ptrace allowed)")


@pytest.fixture(autouse=True)
def native_only(command):
    if len(command) > 1:
        pytest.skip("strace traces the native binary, not one run under an emulator")


class Faulty:
    """One run of the program with one injected failure; the streams are files in its directory."""

    def __init__(self, run, command):
        self.run = run
        self.command = command
        self.dir = os.path.realpath(run.cwd)
        self.paths = {
            "input": os.path.join(self.dir, "input_example_pycnova.dat"),
            "result": os.path.join(self.dir, "output_pycnova.dat"),
            "stdin": os.path.join(self.dir, "stdin.txt"),
            "stdout": os.path.join(self.dir, "stdout.txt"),
            "stderr": os.path.join(self.dir, "stderr.txt"),
        }

    def __call__(self, syscall, target, error, when, stdin=b"\n", retval=None):
        with open(self.paths["stdin"], "wb") as f:
            f.write(stdin)
        inject = [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscall}",
                  "-e", f"inject={syscall}:error={error}:when={when}" if retval is None else
                  f"inject={syscall}:retval={retval}:when={when}"]
        if target is not None:
            inject += ["-P", self.paths[target]]
        with open(self.paths["stdin"], "rb") as i, open(self.paths["stdout"], "wb") as o, \
                open(self.paths["stderr"], "wb") as e:
            done = subprocess.run(inject + self.command, cwd=self.dir, stdin=i, stdout=o, stderr=e,
                                  timeout=30)
        self.status = done.returncode
        self.stdout = self.read("stdout")
        self.stderr = self.read("stderr")
        return self

    def read(self, name):
        path = self.paths[name]
        return open(path, "rb").read() if os.path.exists(path) else None

    def report(self, number, unit, os_error=None):
        """The report's first lines: the system-error line where the OS code is shown, the report line."""
        name = {1: self.paths["input"], 2: self.paths["result"], -1: "/dev/stdout"}[unit]
        text = {9: "permission to access file denied", 28: "CLOSE error", 29: "file not found",
                30: "open failure", 38: "error during write", 39: "error during read", 42: "no such device",
                43: "file name specification error", 47: "write to READONLY file"}[number]
        lines = b""
        if os_error is not None:
            lines += b"forrtl: " + os.strerror(getattr(errno, os_error)).encode() + b"\r\n"
        lines += f"forrtl: severe ({number}): {text}, unit {unit}, file {name}\r\n".encode()
        return lines + b"Image "


@pytest.fixture
def faulty(run, command):
    run.put_input()
    with open(run.result, "wb") as f:
        f.write(OLD_RESULT)
    return Faulty(run, command)


@pytest.fixture(scope="module")
def complete_result(command, tmp_path_factory):
    """The result file of an undisturbed run of the example profile."""
    where = tmp_path_factory.mktemp("complete")
    shutil.copyfile(EXAMPLE, where / INPUT_NAME)
    done = subprocess.run(command, cwd=where, input=b"\n", capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    content = (where / RESULT_NAME).read_bytes()
    assert len(content) == HEADER_SIZE + 98 * LINE_SIZE
    return content


# Failures before the result file is opened: the report, and the older result file untouched.
# (syscall, file, error, when, status, unit, shown OS error)
BEFORE_RESULT = [
    ("openat", "input", "EACCES", "1+", 9, 1, None),
    ("openat", "input", "EISDIR", "1", 9, 1, None),
    ("openat", "input", "ENOENT", "1", 29, 1, None),
    ("openat", "input", "ENODEV", "1", 42, 1, None),
    ("openat", "input", "ENAMETOOLONG", "1", 43, 1, None),
    ("openat", "input", "EMFILE", "1", 30, 1, None),
    ("openat", "input", "EIO", "1", 30, 1, "EIO"),
    ("read", "input", "EIO", "1", 39, 1, "EIO"),
    ("close", "input", "EIO", "1", 28, 1, "EIO"),
]


@pytest.mark.parametrize("syscall,target,error,when,status,unit,shown", BEFORE_RESULT,
                         ids=[f"{c[0]}-{c[1]}-{c[2]}" for c in BEFORE_RESULT])
def test_failure_before_the_result_file_leaves_it_untouched(faulty, syscall, target, error, when, status,
                                                            unit, shown):
    done = faulty(syscall, target, error, when)
    assert done.status == status, done.stderr
    assert done.stderr.startswith(done.report(status, unit, shown)), done.stderr
    assert done.read("result") == OLD_RESULT
    assert done.stdout == b""  # no banner, no prompt


# Failures opening the result file: reported, and the older file keeps its content.
OPENING_RESULT = [
    ("EACCES", "1+", 9, None),      # refused for reading and writing, and for reading alone
    ("EACCES", "1", 47, None),      # the read-only retry succeeds; the header is then refused
    ("EROFS", "1", 47, None),
    ("ENODEV", "1", 42, None),
    ("ENAMETOOLONG", "1", 43, None),
    ("EMFILE", "1", 30, None),
    ("ENOSPC", "1", 30, "ENOSPC"),
    ("ENOENT", "1", 30, "ENOENT"),  # only the input file reports a missing directory as 29
]


@pytest.mark.parametrize("error,when,status,shown", OPENING_RESULT, ids=[f"{c[0]}-{c[1]}" for c in OPENING_RESULT])
def test_refused_opening_of_the_result_file_keeps_the_older_file(faulty, error, when, status, shown):
    done = faulty("openat", "result", error, when)
    assert done.status == status, done.stderr
    assert done.stderr.startswith(done.report(status, 2, shown)), done.stderr
    assert done.read("result") == OLD_RESULT


@pytest.mark.parametrize("line", range(1, 100))
def test_refused_line_write_keeps_every_line_before(faulty, complete_result, line):
    """Line 1 is the header: the older file is not cut. After it, the file is the new lines before."""
    done = faulty("write", "result", "ENOSPC", line)
    assert done.status == 38, done.stderr
    assert done.stderr.startswith(done.report(38, 2, "ENOSPC")), done.stderr
    kept = done.read("result")
    if line == 1:
        assert kept == OLD_RESULT
    else:
        assert kept == complete_result[:HEADER_SIZE + (line - 2) * LINE_SIZE]
    assert done.stdout == b""


@pytest.mark.parametrize("error", ["EIO", "EFBIG"])
def test_other_write_errors_are_error_38_with_their_text(faulty, complete_result, error):
    done = faulty("write", "result", error, 50)
    assert done.status == 38
    assert done.stderr.startswith(done.report(38, 2, error)), done.stderr
    assert done.read("result") == complete_result[:HEADER_SIZE + 48 * LINE_SIZE]


def test_write_that_takes_nothing_is_a_refusal(faulty, complete_result):
    """write() returning 0 for a line: error 38, never a loop asking again."""
    done = faulty("write", "result", None, 50, retval=0)
    assert done.status == 38
    assert done.stderr.startswith(done.report(38, 2, "EIO")), done.stderr
    assert done.read("result") == complete_result[:HEADER_SIZE + 48 * LINE_SIZE]


def test_failed_cut_after_the_header_is_error_38(faulty, complete_result):
    done = faulty("ftruncate", "result", "EIO", 1)
    assert done.status == 38
    assert done.stderr.startswith(done.report(38, 2, "EIO")), done.stderr
    # The new header lies over the older file's start; the rest of that file is still there.
    assert done.read("result") == complete_result[:HEADER_SIZE] + OLD_RESULT[HEADER_SIZE:]


def test_failed_close_at_the_stop_is_error_28_and_the_table_is_complete(faulty, complete_result):
    done = faulty("close", "result", "EIO", 1)
    assert done.status == 28
    # Reported by the closing itself, without the system-error line.
    assert done.stderr.startswith(done.report(28, 2)), done.stderr
    assert done.read("result") == complete_result


@pytest.mark.parametrize("write", [1, 2, 3, 4], ids=["banner-1", "banner-2", "banner-3", "prompt"])
def test_refused_console_write_is_error_38_on_standard_output(faulty, complete_result, write):
    done = faulty("write", "stdout", "ENOSPC", write)
    assert done.status == 38
    assert done.stderr.startswith(done.report(38, -1, "ENOSPC")), done.stderr
    assert done.read("result") == complete_result
    assert done.stdout.count(b"\r\n") == write - 1  # the lines before the refused one


def test_refused_second_prompt_after_a_command(faulty, complete_result):
    # Three banner lines, the prompt, the command (the shell's builtin writes nothing), the prompt again.
    done = faulty("write", "stdout", "ENOSPC", 5, stdin=b"true\n\n")
    assert done.status == 38
    assert done.stderr.startswith(done.report(38, -1, "ENOSPC")), done.stderr
    assert done.read("result") == complete_result


# Failures the run rides over: a retried interruption, a fallback, a pause that ends at a failed read.
HARMLESS = [
    ("openat", "input", "EACCES", "1"),  # the read-only retry reads the input as well
    ("read", "input", "EINTR", "1"),
    ("write", "result", "EINTR", "1"),
    ("write", "result", "EINTR", "99"),
    ("write", "stdout", "EINTR", "4"),
    ("read", "stdin", "EIO", "1"),       # nothing can be read at the pause: as an empty reply
    ("read", "stdin", "EINTR", "1"),
    ("getcwd", None, "ENOENT", "1+"),    # no full path: the bare names are used
]


@pytest.mark.parametrize("syscall,target,error,when", HARMLESS, ids=[f"{c[0]}-{c[1]}-{c[2]}-{c[3]}" for c in HARMLESS])
def test_run_completes_despite(faulty, complete_result, syscall, target, error, when):
    done = faulty(syscall, target, error, when)
    assert done.status == 0, done.stderr
    assert done.stderr == b""
    assert done.read("result") == complete_result
    assert done.stdout.endswith(b"Program Pause - Enter command<CR> or <CR> to continue.\n")


def test_report_still_ends_the_run_when_standard_error_refuses_it(faulty):
    os.remove(faulty.paths["input"])  # the run creates it empty and reports error 24
    done = faulty("write", "stderr", "ENOSPC", "1+")
    assert done.status == 24
    assert done.stderr == b""
    assert done.read("result") == OLD_RESULT
    assert os.path.getsize(faulty.paths["input"]) == 0

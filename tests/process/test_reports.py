"""Fatal reports as the user meets them: the traceback block of real reports column by column, and
standard streams that are closed or whose reader has gone."""
import errno
import os
import re
import shlex
import shutil
import signal
import subprocess

import pytest

from conftest import EXAMPLE, ROOT, default_signals, wait_for_prompt

HEADER = b"Image              PC        Routine            Line        Source             \n"
ABNORMAL = b"Stack trace terminated abnormally."
BANNER_TEXT = b"Calculation completed"

# Module in 17 and two blanks, 8 uppercase hex digits and two, routine in 17 and two, line
# right-justified in 10 and two, source file name.
FRAME = re.compile(rb"(?P<module>[^ ].{16})  (?P<pc>[0-9A-F]{8})  (?P<routine>.{17})  (?P<line>.{10})  (?P<source>[^ ].*)")


@pytest.fixture
def posix_only(command):
    if len(command) > 1:
        pytest.skip("descriptors, pipes and a POSIX shell of the native binary")


def frames_of(block, lines_known=True):
    """The frame lines of a traceback block, each checked against the column layout; the program's
    own routines with their line and source, or with "Unknown" for both where not `lines_known`."""
    assert block.startswith(HEADER), block
    lines = block[len(HEADER):].split(b"\n")
    assert lines.pop() == b"", "the block ends with a line feed"
    frames = []
    for line in lines:
        m = FRAME.fullmatch(line)
        assert m, f"frame line out of its columns: {line!r}"
        f = {k: v.rstrip() if k in ("module", "routine") else v for k, v in m.groupdict().items()}
        if f["routine"] in (b"_MAIN__", b"_DENSITY") and not lines_known:
            assert (f["line"], f["source"]) == (b"   Unknown", b"Unknown"), line
        elif f["routine"] in (b"_MAIN__", b"_DENSITY"):
            assert re.fullmatch(rb" *[1-9][0-9]*", f["line"]), line
            assert f["source"].endswith(b".cpp") and b"/" not in f["source"], line
        else:
            assert (f["routine"], f["line"], f["source"]) == (b"Unknown", b"   Unknown", b"Unknown"), line
        frames.append(f)
    assert frames, "at least the reporting frames"
    return frames


def block_after(stderr, report_line):
    """The traceback block that follows `report_line` in a report."""
    at = stderr.index(report_line)
    return stderr[at + len(report_line):]


def main_frame(frames, binary, source=b"pycnova_calculation.cpp"):
    mains = [f for f in frames if f["routine"] == b"_MAIN__"]
    assert len(mains) == 1, frames
    main = mains[0]
    assert main["module"] == os.path.basename(binary).encode()[:17]
    assert main["source"] == source
    return main


def statement_at(line):
    return (ROOT / "src" / "pycnova_calculation.cpp").read_text().splitlines()[int(line) - 1]


def shell(run, redirections, stdin=b"\n", **kw):
    """The program started by a real shell with the given redirections."""
    script = f"exec {shlex.join(run.command)} {redirections}"
    return subprocess.run(["/bin/sh", "-c", script], cwd=run.cwd, input=stdin, capture_output=True,
                          timeout=60, preexec_fn=default_signals, **kw)


def test_absent_input_report_shows_the_driver_at_its_read(run, binary):
    done = run()
    assert done.returncode == 24
    path = run.full_path("input_example_pycnova.dat")
    line = f"forrtl: severe (24): end-of-file during read, unit 1, file {path}\r\n".encode()
    assert done.stderr.startswith(line), done.stderr
    frames = frames_of(block_after(done.stderr, line))
    assert "READ_PROFILE" in statement_at(main_frame(frames, binary)["line"])
    assert frames[0]["module"] == os.path.basename(binary).encode()[:17], "the walk starts in the program"
    assert ABNORMAL not in done.stderr


def test_closed_standard_output_report_is_38_and_its_offsets_lead_to_the_source(run, binary, posix_only):
    run.put_input()
    done = shell(run, ">&-")
    assert done.returncode == 38, done.stderr
    system = b"forrtl: " + os.strerror(errno.EBADF).encode() + b"\r\n"
    line = b"forrtl: severe (38): error during write, unit -1, file /dev/stdout\r\n"
    assert done.stderr.startswith(system + line), done.stderr
    frames = frames_of(block_after(done.stderr, line))
    main = main_frame(frames, binary)
    assert "WRITE_BANNER" in statement_at(main["line"])
    # The offset is the one the program's own debug information knows, so tools find the same line.
    addr2line = shutil.which("addr2line")
    if addr2line:
        found = subprocess.run([addr2line, "-e", binary, main["pc"].decode()], capture_output=True, text=True)
        assert found.stdout.strip().endswith(f"pycnova_calculation.cpp:{int(main['line'])}"), found.stdout


def test_interrupt_report_walks_the_event_thread_to_its_end(run):
    run.put_input()
    proc = run.start()
    wait_for_prompt(proc)
    proc.send_signal(signal.SIGINT)
    status = proc.wait(timeout=30)
    err = proc.stderr.read()
    proc.stdin.close()
    assert status == 0
    line = b"forrtl: error (200): program aborting due to control-C event\r\n"
    assert err.startswith(line), err
    frames = frames_of(block_after(err, line))
    assert all(f["routine"] == b"Unknown" for f in frames), "the driver is not on the event thread"
    assert ABNORMAL not in err


# Standard streams closed by the shell: their slots are never taken by the input or the result file,
# and a write to a closed standard output is refused (error 38 on unit -1).
CLOSED = [
    (">&-", 38, b"forrtl: severe (38): error during write, unit -1, file /dev/stdout\r\n"),
    (">&- 2>&-", 38, b""),
    ("<&-", 0, b""),
    ("2>&-", 0, b""),
    ("<&- >&- 2>&-", 38, b""),
]


@pytest.mark.parametrize("redirections,status,report", CLOSED, ids=[c[0] for c in CLOSED])
def test_closed_standard_streams_stay_out_of_the_files(run, redirections, status, report, posix_only):
    run.put_input()
    done = shell(run, redirections)
    assert done.returncode == status, done.stderr
    assert report in done.stderr
    assert (run.cwd / "input_example_pycnova.dat").read_bytes() == EXAMPLE.read_bytes()
    result = run.result.read_bytes()
    assert len(result) == 11430
    assert BANNER_TEXT not in result and b"forrtl" not in result
    if status == 0 and ">&-" not in redirections:
        assert BANNER_TEXT in done.stdout


def reader_gone():
    """A pipe whose reading end is already closed."""
    r, w = os.pipe()
    os.close(r)
    return w


def test_standard_output_whose_reader_has_gone_is_38(run, posix_only):
    run.put_input()
    w = reader_gone()
    try:
        done = subprocess.run(run.command, cwd=run.cwd, input=b"\n", stdout=w, stderr=subprocess.PIPE,
                              timeout=60, preexec_fn=default_signals)
    finally:
        os.close(w)
    assert done.returncode == 38, done.stderr
    system = b"forrtl: " + os.strerror(errno.EPIPE).encode() + b"\r\n"
    assert done.stderr.startswith(system + b"forrtl: severe (38): error during write, unit -1, file /dev/stdout\r\n")


def test_report_to_standard_error_whose_reader_has_gone_still_ends_with_its_number(run):
    w = reader_gone()  # no input file: the run ends with report 24, which nobody can read
    try:
        done = subprocess.run(run.command, cwd=run.cwd, input=b"\n", stdout=subprocess.PIPE, stderr=w,
                              timeout=60, preexec_fn=default_signals)
    finally:
        os.close(w)
    assert done.returncode == 24
    assert done.stdout == b""

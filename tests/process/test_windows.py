"""The Windows build as its users meet it, under wine: at a console, the file-sharing rule of the result
file, an input file that another program holds open for writing, and closed standard streams."""
import os
import pty
import re
import select
import signal
import subprocess
import time
import tty
from pathlib import Path

import pytest

from conftest import EXAMPLE, default_signals, wait_for_prompt

GOLDEN = (Path(__file__).resolve().parents[1] / "data" / "output_example.dat").read_bytes()
RESULT_NAME = "output_pycnova.dat"


@pytest.fixture(autouse=True)
def windows_only(windows):
    if not windows:
        pytest.skip("the Windows build only")


def test_second_writer_is_refused_while_the_result_file_is_connected(run):
    run.put_input()
    first = run.start()
    try:
        wait_for_prompt(first)  # the table is complete, the file still connected
        second = run()
    finally:
        first.communicate(b"\n", timeout=30)
    assert first.returncode == 0
    assert second.returncode == 30
    system, report = second.stderr.split(b"\n")[:2]
    # The system's own text of the sharing violation, then the report without a drive error.
    assert system.startswith(b"forrtl: ") and system.endswith(b"\r") and not system.startswith(b"forrtl: severe")
    assert report == f"forrtl: severe (30): open failure, unit 2, file {run.full_path(RESULT_NAME)}\r".encode()
    assert second.stdout == b""
    assert run.result.read_bytes() == GOLDEN


def test_input_held_open_by_a_writer_is_read_after_the_read_only_retry(run, tmp_path):
    """The first run holds its result file for writing and lets others read it; the second run takes
    that very file (a hard link) as its input profile: its first request, to read and write, is a
    sharing violation, and the read-only retry, which lets others write, gets it. Readers of the
    result file are let in while it is connected."""
    holder = type(run)(run.command, tmp_path / "holder")
    holder.cwd.mkdir()
    holder.put_input()
    first = holder.start()
    try:
        wait_for_prompt(first)
        os.link(holder.result, run.cwd / "input_example_pycnova.dat")
        second = run()
    finally:
        first.communicate(b"\n", timeout=30)
    assert second.returncode == 0, second.stderr
    assert len(run.result.read_bytes()) == 11430  # the first three columns of the table are a profile
    assert holder.result.read_bytes() == GOLDEN


# A standard stream closed before the start: wine gives the program no handle for it (with both
# output streams closed wine starts it with handles of its own, so that case is left out). Writing to
# standard output is then refused (error 38 on "CONOUT$", after the system's text of the invalid
# handle), reading standard input finds the end, and neither file ever takes a stream's place.
CLOSED = [
    ((1,), 38, b"forrtl: severe (38): error during write, unit -1, file CONOUT$\r"),
    ((0,), 0, None),
    ((2,), 0, None),
]


@pytest.mark.parametrize("closed,status,report", CLOSED, ids=["stdout", "stdin", "stderr"])
def test_closed_standard_streams(run, closed, status, report):
    run.put_input()

    def close():
        for fd in closed:
            os.close(fd)

    done = run(child=close)
    assert done.returncode == status, done.stderr
    if report is not None:
        system, line = done.stderr.split(b"\n")[:2]
        assert system.startswith(b"forrtl: ") and system.endswith(b"\r")
        assert line == report
    assert run.result.read_bytes() == GOLDEN
    assert (run.cwd / "input_example_pycnova.dat").read_bytes() == EXAMPLE.read_bytes()


# ---- at a console ---------------------------------------------------------------------------------

ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def screen_until(primary, wanted, seen=b"", seconds=30):
    """What the console shows, without its control sequences, until `wanted` appears."""
    deadline = time.monotonic() + seconds
    while wanted not in ESCAPES.sub(b"", seen):
        assert time.monotonic() < deadline, f"{wanted!r} never shown: {seen!r}"
        ready, _, _ = select.select([primary], [], [], 0.2)
        if ready:
            try:
                seen += os.read(primary, 4096)
            except OSError:  # the console has gone
                break
    return ESCAPES.sub(b"", seen)


def test_at_a_console_a_reply_in_any_characters_runs_and_control_c_ends_the_run(run):
    """Standard streams on a terminal make wine give the program a console: the console writer and
    reader in UTF-16, cmd.exe receiving a reply beyond ASCII, and control-C while the pause waits."""
    run.put_input()
    primary, secondary = pty.openpty()
    tty.setraw(secondary)  # the bytes as the console sends them
    proc = subprocess.Popen(run.command, cwd=run.cwd, stdin=secondary, stdout=secondary, stderr=secondary,
                            preexec_fn=default_signals)
    os.close(secondary)
    try:
        screen = screen_until(primary, b"to continue.")
        assert b" Calculation completed. Please see output_pycnova.dat for output\r\n" in screen
        os.write(primary, "echo été à 20°C\r".encode())
        screen = screen_until(primary, "\r\nété à 20°C\r\n".encode())
        screen = screen_until(primary, b"to continue.", screen.split("20°C\r\n".encode())[-1])
        assert run.result.read_bytes() == GOLDEN
        proc.send_signal(signal.SIGINT)
        screen = screen_until(primary, b"control-C event")
        assert proc.wait(timeout=30) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
        os.close(primary)
    assert b"forrtl: error (200): program aborting due to control-C event\r\n" in screen
    assert run.result.read_bytes() == GOLDEN

"""Console interrupt events: report 200 and the exit status of the event, whatever the program is
doing when one comes; never lost to the stop, never stuck behind a blocked call, and nothing more on
standard output once one is being handled."""
import os
import random
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import INPUT_NAME, default_signals, wait_for_prompt

GOLDEN = (Path(__file__).resolve().parents[1] / "data" / "output_example.dat").read_bytes()

EVENTS = [
    (signal.SIGINT, "control-C", 0),
    (signal.SIGQUIT, "control-BREAK", 1),
    (signal.SIGHUP, "window-CLOSE", 2),
]


def report_200(word):
    return f"forrtl: error (200): program aborting due to {word} event\r\n".encode()


@pytest.fixture
def posix(run):
    if run.windows:
        pytest.skip("POSIX signals, process groups and pipes")


@pytest.mark.parametrize("sig,word,status", EVENTS, ids=[w for _, w, _ in EVENTS])
def test_event_at_the_pause(run, sig, word, status):
    if run.windows and sig != signal.SIGINT:
        pytest.skip("wine turns SIGINT alone into a console control event (CTRL_C_EVENT)")
    run.put_input()
    proc = run.start()
    wait_for_prompt(proc)
    proc.send_signal(sig)
    # Standard input stays open until the process has ended: its end would finish the pause by itself.
    proc.wait(timeout=30)
    out, err = proc.communicate(timeout=30)
    assert proc.returncode == status
    first = err.split(b"\n")[0]
    assert first == f"forrtl: error (200): program aborting due to {word} event\r".encode()


def test_closing_the_terminal_at_the_pause_is_window_close(run, terminal):
    """The hang-up wakes the pause's read before the signal comes: the read's failure must not end
    the run first."""
    run.put_input()
    for _ in range(5):
        t = terminal()
        t.read_until(b"Pause")
        t.hang_up()
        status, err = t.finish()
        assert status == 2, err
        assert err.startswith(report_200("window-CLOSE"))
        assert run.result.read_bytes() == GOLDEN


def start_in_a_group(run, stdin):
    return subprocess.Popen(run.command, cwd=run.cwd, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=default_signals)


def finish(proc):
    """Waits for the end of a process whose standard input is closed; returns its standard error."""
    try:
        proc.wait(timeout=30)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # what is left of the group, the program included
        except ProcessLookupError:
            pass
        proc.wait()
    err = proc.stderr.read()
    proc.stdout.close()
    proc.stderr.close()
    return err


@pytest.mark.parametrize("sig,word,status", EVENTS[1:], ids=[w for _, w, _ in EVENTS[1:]])
def test_event_to_the_group_during_a_command_decides_the_end(run, posix, sig, word, status):
    """The command dies of the event too and the input is at its end: the stop that follows must not
    end the run before the event does."""
    run.put_input()
    for _ in range(8):
        proc = start_in_a_group(run, subprocess.PIPE)
        # The command keeps none of the program's streams, so that its end alone is waited for.
        proc.stdin.write(b"echo started; exec sleep 30 </dev/null >/dev/null 2>&1\n")
        proc.stdin.close()
        seen = b""
        while b"started" not in seen:
            chunk = proc.stdout.read1(4096)
            assert chunk, seen
            seen += chunk
        os.killpg(proc.pid, sig)
        err = finish(proc)
        assert proc.returncode == status, err
        assert err.startswith(report_200(word))


def test_hang_up_in_the_first_milliseconds_never_ends_with_status_0(run, posix):
    """The signal comes before the end of input, at a random point of the run: it either ends the
    process by its default action (before start-up has taken it) or decides the end as report 200."""
    run.put_input()
    for _ in range(30):
        proc = start_in_a_group(run, subprocess.PIPE)
        time.sleep(random.uniform(0, 0.004))
        proc.send_signal(signal.SIGHUP)
        proc.stdin.close()  # the end of input only after the signal
        err = finish(proc)
        assert proc.returncode in (2, -signal.SIGHUP), err
        if proc.returncode == 2:
            assert err.startswith(report_200("window-CLOSE"))


def test_interrupt_while_the_input_read_waits_on_a_pipe(run, posix):
    """The main thread is blocked in the read of an input pipe whose writer writes nothing: the event
    must still end the process."""
    fifo = run.cwd / INPUT_NAME
    os.mkfifo(fifo)
    proc = run.start()
    writer = os.open(fifo, os.O_WRONLY)  # returns once the program has opened the pipe
    try:
        time.sleep(0.3)  # the program goes on into its read
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            pytest.fail("still running after the event")
        err = proc.stderr.read()
    finally:
        os.close(writer)
        proc.stdin.close()
        proc.stdout.close()
        proc.stderr.close()
    assert proc.returncode == 0
    assert err.startswith(report_200("control-C"))


def test_interrupt_during_a_command_shows_no_prompt_again(run, terminal):
    """Ctrl+C while a command runs at the pause: the command and the program both get it; the
    program shows nothing more on the terminal, only report 200 on standard error."""
    run.put_input()
    for _ in range(5):
        t = terminal()
        t.read_until(b"Pause")
        t.type(b"echo started; sleep 30\n")
        t.read_until(b"started\r\n")
        t.type(b"\x03")
        status, err = t.finish()
        shown = t.rest(timeout=5)
        assert status == 0, err
        assert err.startswith(report_200("control-C"))
        assert shown.count(b"Pause") == 1, shown

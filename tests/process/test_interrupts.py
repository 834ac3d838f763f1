"""Console interrupt events at the pause: report 200 and the exit status of the event."""
import signal

import pytest

from conftest import wait_for_prompt

EVENTS = [
    (signal.SIGINT, "control-C", 0),
    (signal.SIGQUIT, "control-BREAK", 1),
    (signal.SIGHUP, "window-CLOSE", 2),
]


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

"""The whole run on the bundled example profile: the result table byte for byte, its shape, and the
file already complete while the program waits at the pause."""
import subprocess
import sys
from pathlib import Path

from conftest import wait_for_prompt

ROOT = Path(__file__).resolve().parents[2]
GOLDEN_PATH = ROOT / "tests" / "data" / "output_example.dat"
GOLDEN = GOLDEN_PATH.read_bytes()
EXAMPLE = ROOT / "examples" / "input_example_pycnova.dat"
CHECK = ROOT / "tools" / "check" / "check_results.py"
HEADER = b"   z[m]      S  T[oC]   rho[kg/m3]        p[Pa]     D[m2/s2]"


def test_example_profile_gives_the_golden_table(run):
    run.put_input()
    done = run()
    assert done.returncode == 0, done.stderr
    result = run.result.read_bytes()
    assert result == GOLDEN

    assert len(result) == 11430
    assert result.count(b"\n") == result.count(b"\r\n") == result.count(b"\r") == 99
    lines = result.split(b"\r\n")
    assert lines.pop() == b""  # the last line ends with CR LF too
    assert lines[0] == HEADER
    assert all(len(line) == 114 for line in lines[1:])
    assert lines[-1].endswith(b" 0.000")  # D of the deepest level is 0


def test_golden_table_agrees_with_the_independent_computation():
    # The golden file is the program's own output; this keeps it honest against a computation that
    # shares no code with the program, and that computation against the documented worked values.
    for args in (["--self-test"], [str(EXAMPLE), str(GOLDEN_PATH)]):
        done = subprocess.run([sys.executable, str(CHECK), *args], capture_output=True, timeout=120)
        assert done.returncode == 0, done.stdout + done.stderr


def test_result_is_complete_while_the_program_waits_at_the_pause(run):
    run.put_input()
    proc = run.start()
    wait_for_prompt(proc)
    assert run.result.read_bytes() == GOLDEN
    proc.communicate(b"\n", timeout=30)
    assert proc.returncode == 0
    assert run.result.read_bytes() == GOLDEN  # the stop adds nothing and cuts nothing

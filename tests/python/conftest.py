"""Tests of the Python package, as imported (PYTHONPATH under ctest, or an installed package), against
the program itself: the built binary named by --binary, run in temporary directories."""
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "input_example_pycnova.dat"
# Every test profile: the example, the test data and the reader's seeds, good and bad alike.
PROFILES = sorted([EXAMPLE, *(p for d in ("tests/data", "fuzz/corpus/reader")
                              for p in (ROOT / d).rglob("*") if p.is_file())])
INPUT_NAME = "input_example_pycnova.dat"
RESULT_NAME = "output_pycnova.dat"

sys.path[:0] = [str(ROOT / "tools" / d) for d in ("check", "plot", "ci")]
import check_results  # noqa: E402  the independent computation, sharing no code with the library


def pytest_addoption(parser):
    parser.addoption("--binary", required=True, help="path of the pycnova binary to compare with")


def pytest_report_header():
    import pycnova
    return f"pycnova: {pycnova.__file__}"


@pytest.fixture(scope="session")
def program(request, tmp_path_factory):
    """Runs the program on input bytes in a fresh directory: (exit status, result bytes or None, the
    first line of its report on standard error)."""
    binary = str(Path(request.config.getoption("--binary")).resolve())

    def run(data):
        where = tmp_path_factory.mktemp("run")
        (where / INPUT_NAME).write_bytes(data)
        done = subprocess.run([binary], cwd=where, input=b"\n", capture_output=True, timeout=60)
        result = where / RESULT_NAME
        report = done.stderr.decode("latin-1").partition("\n")[0]
        return done.returncode, result.read_bytes() if result.exists() else None, report
    return run


@pytest.fixture(scope="session")
def example():
    import pycnova
    return pycnova.read(EXAMPLE)


def independent(z, s, t):
    """The five quantities of one cast by tools/check/check_results.py, in the order of pycnova.Profile."""
    levels = zip(*(np.asarray(a, dtype=np.float64).tolist() for a in (z, s, t)))
    return [np.array(column) for column in check_results.quantities(list(levels))]


def same_profile(got, expected):
    """Whether every quantity of a Profile has the bits of `expected`'s."""
    return all(same_bits(g, e) for g, e in zip(got, expected, strict=True))


def same_bits(a, b):
    """Whether two float64 arrays hold the same bits, any NaN counting as every other NaN."""
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    if a.shape != b.shape or not np.array_equal(np.isnan(a), np.isnan(b)):
        return False
    keep = ~np.isnan(a)
    return np.array_equal(a[keep].view(np.uint64), b[keep].view(np.uint64))

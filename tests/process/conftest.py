"""Process-level tests: the built binary in a fresh temporary directory with real files and pipes."""
import os
import signal
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "input_example_pycnova.dat"
INPUT_NAME = "input_example_pycnova.dat"
RESULT_NAME = "output_pycnova.dat"


def pytest_addoption(parser):
    parser.addoption("--binary", required=True, help="path of the pycnova binary under test")
    parser.addoption("--emulator", default="", help="command that runs the binary (wine for the .exe)")


@pytest.fixture(scope="session")
def binary(request):
    return str(Path(request.config.getoption("--binary")).resolve())


@pytest.fixture(scope="session")
def command(request, binary):
    """The argument vector that starts the program."""
    emulator = request.config.getoption("--emulator")
    return (emulator.split() if emulator else []) + [binary]


def default_signals():
    # Interrupt events must reach the program even where the test runner ignores them.
    for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(s, signal.SIG_DFL)


class Run:
    def __init__(self, command, cwd):
        self.command = command
        self.cwd = Path(cwd)

    def __call__(self, stdin=b"\n", args=(), env=None, timeout=60, child=None, **kw):
        """Runs the program to its end; `child` is more set-up in the child before it starts
        (dropped privileges, resource limits)."""
        def preexec():
            default_signals()
            if child:
                child()
        return subprocess.run(self.command + list(args), cwd=self.cwd, input=stdin, capture_output=True,
                              env=env, timeout=timeout, preexec_fn=preexec, **kw)

    def start(self, args=(), env=None, **kw):
        return subprocess.Popen(self.command + list(args), cwd=self.cwd, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                preexec_fn=default_signals, **kw)

    def put_input(self, content=None):
        """Writes the input file: bytes or text, or the bundled example profile."""
        target = self.cwd / INPUT_NAME
        if content is None:
            shutil.copyfile(EXAMPLE, target)
        else:
            target.write_bytes(content.encode() if isinstance(content, str) else content)
        return target

    @property
    def result(self):
        return self.cwd / RESULT_NAME


@pytest.fixture
def run(command, tmp_path):
    return Run(command, tmp_path)

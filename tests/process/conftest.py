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


def is_windows(command):
    """Whether the program under test is the Windows build (run under wine)."""
    return command[-1].lower().endswith(".exe")


def windows_path(path):
    """A POSIX path as a program under wine sees it: wine's drive Z: is the root directory."""
    return "Z:" + str(path).replace("/", "\\")


@pytest.fixture(scope="session")
def windows(command):
    return is_windows(command)


def default_signals():
    # Interrupt events must reach the program even where the test runner ignores them.
    for s in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(s, signal.SIG_DFL)


class Run:
    def __init__(self, command, cwd):
        self.command = command
        self.cwd = Path(cwd)
        self.windows = is_windows(command)
        # How reports name standard output, and the line end of a command's echo at the pause.
        self.stdout_name = "CONOUT$" if self.windows else "/dev/stdout"
        self.echo_end = b"\r\n" if self.windows else b"\n"

    def full_path(self, name):
        """The full path of `name` in the working directory, as the program shows it in reports."""
        path = os.path.join(os.path.realpath(self.cwd), name)
        return windows_path(path) if self.windows else path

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

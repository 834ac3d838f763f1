"""Process-level tests: the built binary in a fresh temporary directory with real files and pipes."""
import fcntl
import os
import pwd
import select
import signal
import shutil
import stat
import subprocess
import tempfile
import termios
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "input_example_pycnova.dat"
INPUT_NAME = "input_example_pycnova.dat"
RESULT_NAME = "output_pycnova.dat"


def pytest_addoption(parser):
    parser.addoption("--binary", required=True, help="path of the pycnova binary under test")
    parser.addoption("--emulator", default="", help="command that runs the binary (wine for the .exe)")
    parser.addoption("--static", action="store_true", help="the binary is linked statically")
    parser.addoption("--batch", default="", help="path of the pycnova-batch binary under test")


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


STRACE = shutil.which("strace")


def strace_works():
    """Whether strace is there and may trace (ptrace allowed)."""
    if STRACE is None:
        return False
    probe = subprocess.run([STRACE, "-qq", "-o", "/dev/null", "true"], capture_output=True, timeout=30)
    return probe.returncode == 0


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


def wait_for_prompt(proc):
    """Reads the program's standard output until the pause prompt has arrived; returns what was read."""
    seen = b""
    while b"Pause" not in seen:
        chunk = proc.stdout.read1(4096)
        assert chunk, "the program ended before the pause"
        seen += chunk
    return seen


def read_terminal(controller, proc, on_chunk=None, timeout=60):
    """What a program on a pseudo-terminal writes, read from its controller until the program ends
    and the terminal is drained (or `timeout` seconds pass); `on_chunk(seen)` after each read."""
    seen = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([controller], [], [], 1)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the terminal's other side closed: Linux reports EIO
            break
        if not chunk:
            break
        seen += chunk
        if on_chunk is not None:
            on_chunk(seen)
    return seen


def reachable_by_others(path):
    """Whether every directory above `path` and the file itself may be searched or run by others."""
    path = Path(path)
    return all(os.stat(p).st_mode & stat.S_IXOTH for p in [path, *path.parents])


@pytest.fixture
def unprivileged(run, request):
    """A run in a directory of its own (mode 777) as an ordinary user: tests run as root here, whom
    file modes do not stop, so the child drops to nobody. Yields the run and its child set-up."""
    root = os.geteuid() == 0
    if root and request.config.getoption("--emulator"):
        pytest.skip("the emulator does not run as nobody")
    if root and not reachable_by_others(run.command[-1]):
        pytest.skip("the binary is out of reach of other users")
    work = tempfile.mkdtemp(prefix="pycnova-unprivileged-")
    os.chmod(work, 0o777)

    def child():
        if root:
            nobody = pwd.getpwnam("nobody")
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)

    yield type(run)(run.command, work), child
    os.chmod(work, 0o755)
    shutil.rmtree(work)


def deep_directory(run, name, full_path_length):
    """A run in a directory below the run's own, in which the full path of file `name` as the program
    shows it has exactly `full_path_length` characters."""
    base = os.path.realpath(run.cwd)
    room = full_path_length - len(run.full_path(name))
    parts = []
    while room > 0:
        take = min(room, 201)  # a "/" and up to 200 characters
        if room - take == 1:
            take -= 1  # never leave a bare "/" for the last part
        parts.append("d" * (take - 1))
        room -= take
    path = os.path.join(base, *parts)
    os.makedirs(path)
    deep = type(run)(run.command, path)
    assert len(deep.full_path(name)) == full_path_length
    return deep


class Terminal:
    """The program with a pseudo-terminal of its own as its controlling terminal, standard input and
    output; standard error is a pipe, so that a report survives the terminal's hang-up."""

    def __init__(self, run):
        self.master, slave = os.openpty()

        def child():
            default_signals()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(run.command, cwd=run.cwd, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                     start_new_session=True, preexec_fn=child)
        os.close(slave)
        self.seen = b""
        self.read = 0  # how much of `seen` read_until has handed out

    def read_until(self, text, timeout=30):
        """Reads what the terminal shows until `text` has come after what was read before; returns
        what came up to the end of `text`, and keeps the rest for the next call."""
        start = self.read
        deadline = time.monotonic() + timeout
        while text not in self.seen[start:]:
            left = deadline - time.monotonic()
            assert left > 0, f"{text!r} not shown; the terminal shows {self.seen[start:]!r}"
            if select.select([self.master], [], [], left)[0]:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:  # every holder of the terminal has gone
                    chunk = b""
                assert chunk, f"the terminal closed before {text!r}; it showed {self.seen[start:]!r}"
                self.seen += chunk
        self.read = self.seen.index(text, start) + len(text)
        return self.seen[start:self.read]

    def rest(self, timeout=30):
        """Everything the terminal shows until the last holder of it has gone."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not select.select([self.master], [], [], deadline - time.monotonic())[0]:
                break
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                break
            if not chunk:
                break
            self.seen += chunk
        return self.seen

    def type(self, keys):
        os.write(self.master, keys)

    def hang_up(self):
        """Closes the terminal, as closing its window does."""
        os.close(self.master)
        self.master = None

    def finish(self, timeout=30):
        """Waits for the program's end; returns its exit status and standard error."""
        err = self.proc.communicate(timeout=timeout)[1]
        return self.proc.returncode, err

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
        if self.proc.stderr:
            self.proc.stderr.close()
        if self.master is not None:
            os.close(self.master)


@pytest.fixture
def terminal(run):
    """Starts the program on a pseudo-terminal of its own (POSIX only); cleans up every start."""
    if run.windows:
        pytest.skip("a POSIX pseudo-terminal")
    started = []

    def start():
        started.append(Terminal(run))
        return started[-1]

    yield start
    for t in started:
        t.close()

"""The program on its own: tracebacks from copies stripped of their debug information, and, where
it is linked statically, no shared object loaded, neither at start nor at a report."""
import os
import re
import shutil
import subprocess

import pytest

from conftest import STRACE, is_windows, strace_works
from test_reports import ABNORMAL, block_after, frames_of, main_frame

ABSENT_INPUT = b"forrtl: severe (24): end-of-file during read, unit 1, file "


def strip_tool(command):
    return shutil.which("x86_64-w64-mingw32-strip" if is_windows(command) else "strip")


@pytest.mark.parametrize("how", ["--strip-debug", "--strip-all"])
def test_stripped_copy_names_the_driver_by_address_without_line_or_source(run, command, binary, how):
    tool = strip_tool(command)
    if tool is None:
        pytest.skip("no strip for this binary (binutils)")
    copy = run.cwd / "bin" / os.path.basename(binary)
    copy.parent.mkdir()
    subprocess.run([tool, how, "-o", str(copy), binary], check=True, timeout=60)
    stripped = type(run)(command[:-1] + [str(copy)], run.cwd)
    done = stripped()
    assert done.returncode == 24
    assert done.stderr.startswith(ABSENT_INPUT), done.stderr
    report_line = done.stderr[:done.stderr.index(b"\r\n") + 2]
    frames = frames_of(block_after(done.stderr, report_line), lines_known=False)
    main_frame(frames, binary, source=b"Unknown")
    assert ABNORMAL not in done.stderr


@pytest.fixture
def static_program(request):
    if not request.config.getoption("--static"):
        pytest.skip("ldd and strace check the static Linux program, not this build")


def test_static_program_is_not_dynamic(binary, static_program):
    ldd = shutil.which("ldd")
    if ldd is None:
        pytest.skip("no ldd (libc-bin)")
    done = subprocess.run([ldd, binary], capture_output=True, text=True, timeout=60)
    assert "not a dynamic executable" in done.stdout + done.stderr, done


@pytest.mark.skipif(not strace_works(), reason="needs a working strace (ptrace allowed)")
@pytest.mark.parametrize("with_input", [True, False], ids=["whole run", "report"])
def test_run_opens_no_shared_object(run, command, static_program, with_input):
    if with_input:
        run.put_input()
    log = run.cwd / "opens.strace"
    traced = type(run)([STRACE, "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", str(log)] + command,
                       run.cwd)
    done = traced()
    assert done.returncode == (0 if with_input else 24), done.stderr
    opened = re.findall(r'open\w*\([^"]*"([^"]*)"', log.read_text())
    assert opened, "strace saw the program's own opens"
    assert not [name for name in opened if re.search(r"\.so(\.|$)", name)], opened
    if not with_input:
        assert "/proc/self/exe" in opened, "the report reads the lines from the program's own file"

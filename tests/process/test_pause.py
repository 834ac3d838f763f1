"""The completion banner, the pause and the stop, as a user at a console or a script meets them."""
import os
import shutil

import pytest

from conftest import windows_path

STARS = b" " + b"*" * 70 + b"\r\n"
BANNER = STARS + b" Calculation completed. Please see output_pycnova.dat for output\r\n" + STARS
PROMPT = b"Program Pause - Enter command<CR> or <CR> to continue.\n"


@pytest.mark.parametrize("reply", [b"\n", b"\r\n", b"", b"\nnot run\n"], ids=["LF", "CRLF", "EOF", "first-line"])
def test_empty_reply_or_end_of_input_ends_the_run(run, reply):
    run.put_input()
    done = run(stdin=reply)
    assert done.returncode == 0, done.stderr
    assert done.stdout == BANNER + PROMPT
    assert done.stderr == b""


def test_arguments_change_nothing(run):
    run.put_input()
    done = run(args=["-h", "--anything", "x"])
    assert done.returncode == 0
    assert done.stdout == BANNER + PROMPT


def test_reply_runs_as_typed_through_the_shell_then_prompts_again(run, tmp_path):
    run.put_input()
    if run.windows:
        # Quotes, command separators, a redirection and a variable reach cmd.exe untouched.
        env = dict(os.environ, PYCNOVA_WORD="A")
        reply, shown = b'echo %PYCNOVA_WORD% "a  b"& echo hidden>NUL& echo c\n\n', b'A "a  b"\r\nc\r\n'
    else:
        # Quotes, a pipe and a variable reach the shell untouched; the command inherits stdout.
        env = dict(os.environ, SHELL="/bin/sh")
        reply, shown = b"echo 'a  b' | tr a A; echo \"$HOME\" >/dev/null\n\n", b"A  b\n"
    done = run(stdin=reply, env=env)
    assert done.returncode == 0
    assert done.stdout == BANNER + PROMPT + shown + PROMPT


def test_piped_replies_run_one_line_each(run):
    run.put_input()
    done = run(stdin=b"echo one\necho two\n\necho never\n")
    end = run.echo_end
    assert done.stdout == BANNER + PROMPT + b"one" + end + PROMPT + b"two" + end + PROMPT
    assert done.returncode == 0


def test_last_reply_without_line_end_runs_then_input_ends(run):
    run.put_input()
    done = run(stdin=b"echo last")
    assert done.stdout == BANNER + PROMPT + b"last" + run.echo_end + PROMPT
    assert done.returncode == 0


def with_comspec(run, value):
    """The Windows program started by cmd.exe with COMSPEC set to `value`, or removed when it is
    empty: wine takes COMSPEC from its own registry, whatever the environment says."""
    return type(run)([*run.command[:-1], "cmd", "/c", f"set COMSPEC={value}&& {windows_path(run.command[-1])}"],
                     run.cwd)


@pytest.mark.parametrize("shell", [("/nonexistent/shell", "Z:\\nonexistent\\cmd.exe"), ("", "")],
                         ids=["missing", "empty"])
def test_unusable_shell_falls_back_to_sh(run, shell):
    run.put_input()
    posix_value, windows_value = shell
    if run.windows:
        done = with_comspec(run, windows_value)(stdin=b"echo fallback\n\n")
    else:
        done = run(stdin=b"echo fallback\n\n", env=dict(os.environ, SHELL=posix_value))
    assert done.stdout == BANNER + PROMPT + b"fallback" + run.echo_end + PROMPT


def test_comspec_runs_the_reply_with_slash_c(run, windows):
    if not windows:
        pytest.skip("COMSPEC belongs to Windows")
    run.put_input()
    # hostname.exe does not take "/c echo hello": COMSPEC ran, not cmd.exe.
    done = with_comspec(run, "C:\\windows\\system32\\hostname.exe")(stdin=b"echo hello\n\n")
    assert done.returncode == 0
    assert done.stdout.startswith(BANNER + PROMPT) and done.stdout.endswith(PROMPT)
    assert b"hello" not in done.stdout and done.stdout.count(PROMPT) == 2


def test_cmd_in_the_working_directory_is_never_run(run, windows):
    if not windows:
        pytest.skip("the search for cmd.exe belongs to Windows")
    run.put_input()
    # Another program named cmd.exe beside the input file (the program itself, which would show its
    # banner again); without COMSPEC the system's cmd.exe runs the reply.
    shutil.copyfile(run.command[-1], run.cwd / "cmd.exe")
    done = with_comspec(run, "")(stdin=b"echo hello\n\n")
    assert done.stdout == BANNER + PROMPT + b"hello\r\n" + PROMPT


def test_command_status_is_ignored_and_stdin_is_inherited(run):
    run.put_input()
    # The command reads the next line itself; the program then reads the empty line after it.
    done = run(stdin=b"exit 7\n\n")
    assert done.returncode == 0
    assert done.stdout == BANNER + PROMPT + PROMPT


def removal(run, victim):
    """The platform's command that removes directory `victim` and what it holds."""
    return (b"rd /s /q " if run.windows else b"rm -r ") + victim


def fitting_reply(run):
    """A reply of exactly 1024 bytes with its LF: it runs."""
    return b"echo " + b"x" * 1018 + b"\n", b"x" * 1018 + run.echo_end


def too_long_reply(run):
    """A reply whose first 1024 bytes end in a removal of a different directory from the one typed."""
    tail = (b" & " if run.windows else b" ; ") + removal(run, b"victim")
    return b"echo " + b"x" * (1024 - 5 - len(tail)) + tail + b"_old\n"


@pytest.mark.parametrize("case", ["too-long", "NUL", "fits"])
def test_reply_is_run_whole_or_not_at_all(run, case):
    """A reply whose line end is not within one read request, or that holds a NUL byte, is never run,
    nor any part of it: one line on standard error says so and the prompt comes back."""
    run.put_input()
    for name in ("victim", "victim_old"):
        (run.cwd / name).mkdir()
        (run.cwd / name / "kept").write_bytes(b"kept")
    shown = b""
    if case == "too-long":
        reply, message = too_long_reply(run), b"pycnova: reply longer than 1024 bytes, not run\r\n"
        assert len(reply) > 1024 and reply[:1024].endswith(b"victim")
    elif case == "NUL":
        reply, message = removal(run, b"victim\0_old\n"), b"pycnova: reply holds a NUL byte, not run\r\n"
    else:
        (reply, shown), message = fitting_reply(run), b""
    done = run(stdin=reply + b"echo after\n\n")
    assert done.returncode == 0
    assert done.stderr == message
    assert done.stdout == BANNER + PROMPT + shown + PROMPT + b"after" + run.echo_end + PROMPT
    assert (run.cwd / "victim" / "kept").exists() and (run.cwd / "victim_old" / "kept").exists()


def test_command_at_the_pause_reads_the_next_line_typed(run, terminal):
    """On a terminal the command inherits standard input: it gets the line typed after it, and the
    prompt comes back when it is done."""
    run.put_input()
    t = terminal()
    t.read_until(b"Pause")
    t.type(b'read x; echo "got $x"\n')
    t.type(b"hello\n")
    after = t.read_until(b"got hello")
    t.read_until(b"Pause")
    assert b"Pause" not in after
    t.type(b"\n")
    status, err = t.finish()
    assert status == 0, err
    assert err == b""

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


def test_overlong_reply_runs_only_what_one_read_took(run, tmp_path):
    run.put_input()
    tail = b"& type NUL>tail-was-run" if run.windows else b"; touch tail-was-run"
    long_reply = b"echo " + b"x" * 1019 + tail + b"\n\n"
    done = run(stdin=long_reply)
    assert done.returncode == 0
    assert not (tmp_path / "tail-was-run").exists()
    assert done.stdout.startswith(BANNER + PROMPT + b"x" * 1019 + run.echo_end + PROMPT)

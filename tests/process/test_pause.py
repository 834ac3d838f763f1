"""The completion banner, the pause and the stop, as a user at a console or a script meets them."""
import os

import pytest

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
    env = dict(os.environ, SHELL="/bin/sh")
    # Quotes, a pipe and a variable reach the shell untouched; the command inherits stdout.
    done = run(stdin=b"echo 'a  b' | tr a A; echo \"$HOME\" >/dev/null\n\n", env=env)
    assert done.returncode == 0
    assert done.stdout == BANNER + PROMPT + b"A  b\n" + PROMPT


def test_piped_replies_run_one_line_each(run):
    run.put_input()
    done = run(stdin=b"echo one\necho two\n\necho never\n")
    assert done.stdout == BANNER + PROMPT + b"one\n" + PROMPT + b"two\n" + PROMPT
    assert done.returncode == 0


def test_last_reply_without_line_end_runs_then_input_ends(run):
    run.put_input()
    done = run(stdin=b"echo last")
    assert done.stdout == BANNER + PROMPT + b"last\n" + PROMPT
    assert done.returncode == 0


@pytest.mark.parametrize("shell", ["/nonexistent/shell", ""], ids=["missing", "empty"])
def test_unusable_shell_falls_back_to_sh(run, shell):
    run.put_input()
    env = dict(os.environ, SHELL=shell)
    done = run(stdin=b"echo fallback\n\n", env=env)
    assert done.stdout == BANNER + PROMPT + b"fallback\n" + PROMPT


def test_command_status_is_ignored_and_stdin_is_inherited(run):
    run.put_input()
    # The command reads the next line itself; the program then reads the empty line after it.
    done = run(stdin=b"exit 7\n\n")
    assert done.returncode == 0
    assert done.stdout == BANNER + PROMPT + PROMPT


def test_overlong_reply_runs_only_what_one_read_took(run, tmp_path):
    run.put_input()
    long_reply = b"echo " + b"x" * 1019 + b"; touch tail-was-run" + b"\n\n"
    done = run(stdin=long_reply)
    assert done.returncode == 0
    assert not (tmp_path / "tail-was-run").exists()
    assert done.stdout.startswith(BANNER + PROMPT + b"x" * 1019 + b"\n" + PROMPT)

"""How pycnova-batch takes its inputs, as a user meets it: the -j limits and threads the system
refuses, the walking rule and what it names, pipes, devices and standard input read as streams, an
interrupt in any wait, and memory bounded whatever one cast file holds."""
import os
import resource
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import EXAMPLE, INPUT_NAME, RESULT_NAME, default_signals
from test_batch import SUMMARY, batch, levels_text, perturbed, run_batch  # noqa: F401  the batch fixture


def one_cast(directory, name=INPUT_NAME, k=0):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / name).write_text(levels_text(perturbed(k)))
    return directory / name


# ---- worker threads ---------------------------------------------------------------------------------

@pytest.mark.parametrize("jobs,status", [
    ("0", 2), ("-3", 2), ("x", 2), ("1.5", 2),
    ("100000", 0), ("99999999999999999999999999999999", 0),  # taken as the most, 256
])
def test_jobs_out_of_range_are_one_line_refusals_or_clamped(batch, tmp_path, jobs, status):
    one_cast(tmp_path / "c")
    done = run_batch(batch, tmp_path, "-j", jobs, "c")
    assert done.returncode == status, done.stderr
    if status == 2:
        assert done.stderr == b"pycnova-batch: -j: a count of worker threads from 1 (at most 256 are used)\n"
    else:
        assert SUMMARY.fullmatch(done.stderr), done.stderr
        assert (tmp_path / "c" / RESULT_NAME).stat().st_size == 11430


def test_threads_the_system_refuses_are_named_and_the_run_goes_on(batch, tmp_path, windows):
    """Under an address-space limit that holds about a hundred thread stacks, -j 256 gets fewer."""
    if windows:
        pytest.skip("no address-space limit under wine")
    for k in range(40):
        one_cast(tmp_path / "tree" / f"c{k:02}", k=k)

    def limited():
        default_signals()
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    done = subprocess.run(batch + ["-j", "256", "tree"], cwd=tmp_path, capture_output=True, timeout=120,
                          preexec_fn=limited)
    assert done.returncode == 0, done.stderr
    refused, summary = done.stderr.split(b"\n", 1)
    assert refused.startswith(b"pycnova-batch: ") and refused.endswith(b" of 256 worker threads started "
                                                                      b"(Resource temporarily unavailable), "
                                                                      b"going on with them"), refused
    assert SUMMARY.fullmatch(summary).group(1) == b"40"
    assert all(p.stat().st_size == 11430 for p in (tmp_path / "tree").rglob(RESULT_NAME))
    assert len(list((tmp_path / "tree").rglob(RESULT_NAME))) == 40


# ---- the walking rule --------------------------------------------------------------------------------

def test_named_inputs_are_never_passed_over_while_a_walk_passes_over_hidden_and_linked(batch, tmp_path, windows):
    """A walk passes over dot-directories and links to directories; a dot-directory, a hidden file
    or a link to a directory named on the command line is taken; a directory argument with no cast
    file in it is named; a link named as a cast file that leads nowhere is named and fails the run."""
    if windows:
        pytest.skip("links need privileges there")
    one_cast(tmp_path / "tree" / ".git" / "x")
    one_cast(tmp_path / "tree" / "ok")
    (tmp_path / "tree" / "linked").symlink_to(tmp_path / "tree" / "ok", target_is_directory=True)
    (tmp_path / "tree" / "gone.dat").symlink_to(tmp_path / "nowhere.dat")
    one_cast(tmp_path / "named", ".hidden.dat")
    (tmp_path / "empty").mkdir()

    done = run_batch(batch, tmp_path, "tree", "named/.hidden.dat", "tree/.git", "tree/linked", "empty")
    assert done.returncode == 1, done.stderr
    lines = done.stderr.decode().splitlines()
    assert lines[:2] == ["pycnova-batch: empty: no cast file in it (hidden names and links to directories are "
                         "passed over)",
                         "pycnova-batch: tree/gone.dat: a link that leads nowhere, passed over"]
    assert SUMMARY.fullmatch((lines[2] + "\n").encode()).group(1) == b"4"
    assert (tmp_path / "named" / ".hidden.out.txt").stat().st_size == 11430
    assert (tmp_path / "tree" / ".git" / "x" / RESULT_NAME).exists()  # only as the named tree/.git


"""The geostrophic tools as a user runs them: the independent computation's own checks and the
comparison with TEOS-10 on the check casts of python3-gsw and the example section."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

TOOLS = Path(__file__).resolve().parents[2] / "tools" / "check"
pytest.importorskip("gsw")


def tool(name, *args, cwd):
    return subprocess.run([sys.executable, str(TOOLS / name), *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def test_independent_computation_passes_its_known_answers(tmp_path):
    done = tool("check_geostrophic.py", "--self-test", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "self-test: passed" in done.stdout


def test_comparison_differs_by_rounding_with_the_same_streamfunction_and_by_mm_per_s_with_teos10(tmp_path):
    done = tool("compare_geostrophic_teos10.py", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    found = re.findall(r"largest difference: same streamfunction (\S+) m/s, TEOS-10's own dynamic height (\S+) m/s",
                       done.stdout)
    assert len(found) == 2, done.stdout  # the check section and the example section
    for same, teos in found:
        assert float(same) < 1e-13
        assert 1e-5 < float(teos) < 0.01
    assert "check section: 3 stations, 2 pairs" in done.stdout


def test_casts_csv_of_the_check_section_has_every_level_of_the_three_casts(tmp_path):
    casts = tmp_path / "check.csv"
    assert tool("check_geostrophic.py", "--write-casts", "check", casts, cwd=tmp_path).returncode == 0
    lines = casts.read_text().splitlines()
    assert lines[0] == "cast,lat,lon,depth,salinity,temperature"
    assert len(lines) == 1 + 45 + 45 + 8  # the third cast has 8 levels
    bad = tool("check_geostrophic.py", "--write-casts", "nowhere", casts, cwd=tmp_path)
    assert bad.returncode == 2

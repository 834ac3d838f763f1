"""Every test profile through the package and through the program: the same result file byte for
byte, the same error where the program stops, and every value bit for bit the independent
computation of tools/check/check_results.py."""
import subprocess
from pathlib import Path

import pytest

import pycnova
from conftest import PROFILES, ROOT, independent, same_bits, same_profile


@pytest.mark.parametrize("path", PROFILES, ids=lambda p: str(p.relative_to(ROOT)))
def test_profile_gives_the_program_s_result(path, program, tmp_path):
    data = path.read_bytes()
    status, result, report = program(data)
    if status != 0:
        with pytest.raises(pycnova.InputError) as raised:
            pycnova.read(data)
        assert raised.value.number == status
        # The error's words are the program's report without the unit and file it fills in.
        assert report.startswith(f"forrtl: severe ({status}): {raised.value.text}, unit 1, file ")
        return

    cast = pycnova.read(data)
    assert len(cast.depth) == pycnova.LEVEL_COUNT
    computed = pycnova.profile(cast.depth, cast.salinity, cast.temperature)
    assert pycnova.table(*cast, computed) == result
    pycnova.write_table(tmp_path / "table.dat", *cast)
    assert (tmp_path / "table.dat").read_bytes() == result

    assert same_profile(computed, independent(*cast))
    assert same_bits(computed.density, pycnova.density(cast.depth, cast.salinity, cast.temperature))


def test_casts_of_a_block_are_each_the_program_s(program, example):
    # Many casts at once give, cast by cast, the bytes the program writes for that cast alone.
    shifts = [0.0, 0.5, -1.25, 3.0]
    t = [example.temperature + shift for shift in shifts]
    computed = pycnova.profile(example.depth, [example.salinity] * len(shifts), t)
    for i, shift in enumerate(shifts):
        lines = "".join(f"{z} {s} {t}\n" for z, s, t in zip(example.depth, example.salinity, t[i]))
        status, result, _ = program(("header\n" + lines).encode())
        assert status == 0
        one = pycnova.Profile(*(field[i] for field in computed))
        assert pycnova.table(example.depth, example.salinity, t[i], one) == result


def test_the_version_is_the_programs(request):
    # One owner: the library's header, read by the build for pycnova-batch and by the module.
    batch = Path(request.config.getoption("--binary")).resolve().parent / "pycnova-batch"
    if not batch.exists():
        pytest.skip(f"no {batch} beside the program")
    done = subprocess.run([str(batch), "--version"], capture_output=True, text=True, timeout=30)
    assert done.stdout.strip() == f"pycnova-batch {pycnova.__version__}"

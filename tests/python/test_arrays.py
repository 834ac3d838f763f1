"""Shapes through the package: broadcasting, levels along any axis of 1-, 2- and 3-d input, NaN,
infinities and a single level, masked arrays, and clear errors for what cannot be computed."""
import itertools
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import pycnova
from conftest import check_results, independent, same_bits, same_profile


def casts(example, count):
    """`count` different casts of the example's levels, as (count, levels) arrays."""
    shift = np.linspace(-2.0, 2.0, count)[:, None]
    return (np.broadcast_to(example.depth, (count, example.depth.size)).copy(), example.salinity + 0.1 * shift,
            example.temperature + shift)


def test_density_broadcasts_and_is_the_program_s_density():
    t = np.array([[0.0], [10.0], [25.5]])
    s = np.array([0.0, 35.0, 34.2, 40.0])
    z = 1000.0
    rho = pycnova.density(z, s, t)
    assert rho.shape == (3, 4)
    for i, j in np.ndindex(rho.shape):
        expected = check_results.density(float(t[i, 0]), float(s[j]), z) + 1000.0
        assert same_bits(rho[i, j], expected)
    assert isinstance(pycnova.density(0, 35, 0), float)  # scalars give a scalar
    assert same_bits(pycnova.density(0, 35, np.float32(0)), check_results.density(0.0, 35.0, 0.0) + 1000.0)


def test_profile_of_each_cast_whatever_the_layout(example):
    z, s, t = casts(example, 6)
    one_by_one = [pycnova.profile(z[i], s[i], t[i]) for i in range(6)]
    expected = [np.stack([r[k] for r in one_by_one]) for k in range(5)]  # (6, levels) per quantity

    as_block = pycnova.profile(z, s, t)
    shared_depths = pycnova.profile(example.depth, s, t)  # one depth grid for every cast
    for got in (as_block, shared_depths):
        assert all(same_bits(g, e) for g, e in zip(got, expected))

    # 3-d: (2, 3, levels) with the levels last, first and in the middle.
    grid = [a.reshape(2, 3, -1) for a in (z, s, t)]
    cube = [e.reshape(2, 3, -1) for e in expected]
    for axis in (-1, 0, 1):
        moved = [np.moveaxis(a, -1, axis) for a in grid]
        got = pycnova.profile(*moved, axis=axis)
        for g, e in zip(got, cube):
            assert g.shape == moved[0].shape
            assert same_bits(np.moveaxis(g, axis, -1), e)
    # Every order of the three dimensions, so that a move of the levels that also swaps or reverses
    # the other two, which a square or 2-d layout cannot tell, shows as a wrong cast.
    for order in itertools.permutations(range(3)):
        laid = [np.transpose(a, order) for a in grid]
        axis = order.index(2)
        got = pycnova.profile(*laid, axis=axis)
        back = np.argsort(order)
        for g, e in zip(got, cube):
            assert same_bits(np.transpose(g, back), e), order
    # Levels first with a 1-d depth grid: it lies along the axis, not along the last dimension.
    got = pycnova.profile(example.depth, s.T, t.T, axis=0)
    assert all(same_bits(g.T, e) for g, e in zip(got, expected))


def test_every_function_takes_a_sample_by_the_same_names(example):
    z, s, t = example
    by_name = {"temperature": t, "depth": z, "salinity": s}  # in no particular order
    assert same_bits(pycnova.density(**by_name), pycnova.density(z, s, t))
    assert same_profile(pycnova.profile(**by_name), pycnova.profile(z, s, t))
    assert pycnova.table(**by_name) == pycnova.table(z, s, t)
    stations = {"depth": z, "salinity": np.stack([s, s]), "temperature": np.stack([t, t + 0.1]),
                "latitude": [10.0, 10.0], "longitude": [140.0, 140.5]}
    assert same_bits(pycnova.geostrophic_velocity(**stations).velocity,
                     pycnova.geostrophic_velocity(*stations.values()).velocity)
    # The order is depth first: the density of the surface, not of a sample 27 m down at 0 deg C.
    assert pycnova.density(0.0, 35.0, 27.0) < pycnova.density(27.0, 35.0, 0.0)


def unaligned(a):
    """A copy of `a` whose elements are not on 8-byte boundaries."""
    return np.frombuffer(b"\0" + np.ascontiguousarray(a).tobytes(), dtype=np.float64, offset=1).reshape(a.shape)


@pytest.mark.parametrize("layout", [
    lambda a: a[::-1, ::-1],    # negative strides, levels reversed too
    lambda a: a[::2, 1::3],     # every other cast, every third level
    np.asfortranarray,          # levels far apart
    unaligned,
    lambda a: a.astype(">f8"),  # another byte order: converted, not misread
    lambda a: np.broadcast_to(a[:1], a.shape),  # one cast, broadcast without a copy
], ids=["reversed", "sliced", "fortran", "unaligned", "big-endian", "broadcast"])
def test_arrays_are_read_in_place_whatever_their_strides(example, layout):
    inputs = [layout(a) for a in casts(example, 6)]
    contiguous = [np.ascontiguousarray(a, dtype=np.float64) for a in inputs]
    assert same_profile(pycnova.profile(*inputs), pycnova.profile(*contiguous))
    # Whole blocks of casts and casts row by row, under the options too (a NaN level, a reference).
    z, s, t = casts(example, 6)
    s[:, 3] = np.nan
    inputs = [layout(a) for a in (z, s, t)]
    contiguous = [np.ascontiguousarray(a, dtype=np.float64) for a in inputs]
    options = {"skipna": True, "reference_depth": float(contiguous[0][0, inputs[0].shape[1] // 2])}
    assert same_profile(pycnova.profile(*inputs, **options), pycnova.profile(*contiguous, **options))
    assert same_profile(pycnova.profile(contiguous[0][0], *inputs[1:], **options),
                        pycnova.profile(*contiguous, **options))
    assert same_bits(pycnova.density(*inputs), pycnova.density(*contiguous))
    assert same_bits(pycnova.density(inputs[0].T, 35.0, inputs[2].T), pycnova.density(contiguous[0].T, 35.0,
                                                                                     contiguous[2].T))


# A child computing on N samples with an address-space limit that leaves room for its result and
# SLACK bytes more, not for one more array of N: a broadcast input that was expanded fails it.
LIMITED = """
import resource, sys
import numpy as np
import pycnova
N, SLACK = 2**23, 32 * 2**20
{setup}
size = next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmSize:"))
limit = size + {results} * N * 8 + SLACK
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
out = {call}
print(out if isinstance(out, float) else np.asarray(out).reshape(-1)[-1])
"""


@pytest.mark.parametrize("setup, results, call, expected", [
    ("t = np.full(N, 4.0)", 1, "pycnova.density(1000.0, 35.0, t)", (1000.0, 35.0, 4.0)),
    ("z = np.full(N, 1000.0)", 1, "pycnova.density(z[:, None], 35.0, 4.0)", (1000.0, 35.0, 4.0)),
    ("z = np.full(N, 1000.0)", 1, "pycnova.density(z, np.float32(35.0), np.int8(4))", (1000.0, 35.0, 4.0)),
    # (N/98, 98) casts on one depth grid; the result is five arrays.
    ("s = np.full((N // 98, 98), 35.0); t = np.full((N // 98, 98), 4.0)", 5,
     "pycnova.profile(np.linspace(0, 1000.0, 98), s, t).density", (1000.0, 35.0, 4.0)),
    ("t = np.full((N // 98, 98), 4.0)", 5, "pycnova.profile(np.linspace(0, 1000.0, 98), 35.0, t).density",
     (1000.0, 35.0, 4.0)),
], ids=["scalars", "column", "scalars-of-other-dtypes", "depth-grid", "depth-grid-and-scalar"])
def test_broadcast_inputs_are_not_expanded(setup, results, call, expected):
    code = LIMITED.format(setup=setup, results=results, call=call)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                          env={**os.environ, "OPENBLAS_NUM_THREADS": "1"})
    assert done.returncode == 0, done.stderr[-2000:]
    assert float(done.stdout) == pycnova.density(*expected)


# A child computing casts with NaN levels every way the binding takes them (whole blocks on their own
# depths and on one grid, row by row, with the options), printing a digest of every result's bytes.
LANES_CHILD = """
import hashlib, numpy as np, pycnova
rng = np.random.default_rng(98)
z = np.linspace(0.0, 5000.0, 98)
s = 34.0 + rng.random((203, 98))
t = 30.0 * rng.random((203, 98))
s[::7, 40] = np.nan
digest = hashlib.sha256()
for depth in (np.broadcast_to(z, s.shape).copy(), z):
    for options in ({}, {"skipna": True, "reference_depth": float(z[60])}):
        turned = depth.T if depth.ndim == 2 else depth  # the levels first: walked row by row
        for block in (pycnova.profile(depth, s, t, **options), pycnova.profile(turned, s.T, t.T, axis=0, **options)):
            for r in block:
                digest.update(np.ascontiguousarray(r).tobytes())
print(digest.hexdigest())
"""


def test_every_lane_set_gives_the_same_bytes():
    # The library computes in the widest lanes the processor runs; PYCNOVA_LANES names narrower ones.
    digests = {}
    for lanes in ("scalar", "sse2", "avx2", "avx512"):
        done = subprocess.run([sys.executable, "-c", LANES_CHILD], capture_output=True, text=True, timeout=120,
                              env={**os.environ, "PYCNOVA_LANES": lanes})
        assert done.returncode == 0, done.stderr[-2000:]
        digests[lanes] = done.stdout.strip()
    assert len(set(digests.values())) == 1, digests


def test_profile_is_the_independent_computation_for_any_level_count():
    for levels in (1, 2, 7, 500):
        z = np.linspace(0.0, 5000.0, levels)
        s = 34.0 + np.sin(z / 700.0)
        t = 25.0 * np.exp(-z / 800.0)
        assert same_profile(pycnova.profile(z, s, t), independent(z, s, t))
    single = pycnova.profile([250.0], [35.0], [4.0])
    assert single.geopotential_anomaly.tolist() == [0.0]
    assert same_bits(single.pressure, single.density * pycnova.GRAVITY * 250.0)


@pytest.mark.parametrize("level, value", [(40, math.nan), (40, math.inf), (40, -math.inf), (97, math.nan)])
def test_nan_and_infinities_go_through_as_in_the_program(example, level, value):
    for field in ("z", "s", "t"):
        z, s, t = (example.depth.copy(), example.salinity.copy(), example.temperature.copy())
        {"z": z, "s": s, "t": t}[field][level] = value
        got = pycnova.profile(z, s, t)
        assert same_profile(got, independent(z, s, t))
        # The levels below the bad one are untouched, every level above it is not finite.
        assert np.isfinite(got.geopotential_anomaly[level + 1:]).all()
        assert not np.isfinite(got.geopotential_anomaly[:level]).any()


def test_masked_levels_are_computed_as_nan_and_come_back_masked(example):
    t = np.ma.masked_array(example.temperature, mask=False)
    t[50] = np.ma.masked
    got = pycnova.profile(example.depth, example.salinity, t)
    assert isinstance(got.density, np.ma.MaskedArray)
    assert got.density.mask[50] and got.density.mask.sum() == 1
    assert got.geopotential_anomaly.mask[:51].all() and not got.geopotential_anomaly.mask[51:].any()
    nan_t = example.temperature.copy()
    nan_t[50] = math.nan
    assert same_bits(got.geopotential_anomaly.filled(math.nan),
                     pycnova.profile(example.depth, example.salinity, nan_t).geopotential_anomaly)


@pytest.mark.parametrize("function", [pycnova.density, pycnova.depth_from_pressure, pycnova.profile])
def test_masked_values_in_dask_blocks_are_missing_as_in_memory(example, function):
    """Masked levels inside Dask blocks give the eager call's bits and mask, block by block."""
    da = pytest.importorskip("dask.array")
    casts = np.stack([example.temperature, example.temperature[::-1]])
    mask = np.zeros(casts.shape, bool)
    mask[0, 50] = mask[1, 0] = mask[1, 97] = True
    t = np.ma.masked_array(np.where(mask, 1e6, casts), mask=mask)
    want = function(example.depth, example.salinity, t)
    got = function(da.from_array(example.depth, chunks=49), example.salinity, da.from_array(t, chunks=(1, 49)))
    for a, b in zip(*(w if isinstance(w, tuple) else (w,) for w in (got, want))):
        a = a.compute()
        assert isinstance(a, np.ma.MaskedArray)
        assert np.array_equal(np.ma.getmaskarray(a), np.ma.getmaskarray(b))
        assert same_bits(a.filled(np.nan), b.filled(np.nan))


ERRORS = [  # call, exception, words of the message
    (lambda: pycnova.profile(None, [35, 35], [1, 2]), TypeError, "needs depth, or pressure in its place"),
    (lambda: pycnova.profile([0, 1], [35, 35], [1, 2], pressure=[0, 1]), TypeError, "depth or pressure, not both"),
    (lambda: pycnova.profile([35, 35], [1, 2]), TypeError, "needs salinity and temperature"),
    (lambda: pycnova.profile(None, [35, 35], [1, 2], pressure=["0", "1"]), TypeError, "pressure"),
    (lambda: pycnova.profile(np.zeros(98), np.zeros(97), np.zeros(98)), ValueError, "shapes do not match"),
    (lambda: pycnova.profile(np.zeros((3, 98)), np.zeros((4, 98)), 0), ValueError, "shapes do not match"),
    (lambda: pycnova.density(0, np.zeros(2), np.zeros(3)), ValueError, "shapes do not match"),
    (lambda: pycnova.profile(["0", "10"], [35, 35], [1, 2]), TypeError, "real numbers"),
    (lambda: pycnova.profile([0, None], [35, 35], [1, 2]), TypeError, "real numbers"),
    (lambda: pycnova.profile([0, 10], [35, 35], [1 + 2j, 2]), TypeError, "real numbers"),
    (lambda: pycnova.density(0, 35, object()), TypeError, "real numbers"),
    (lambda: pycnova.density(0, 35, True), TypeError, "real numbers"),
    (lambda: pycnova.profile([[0, 10], [5]], [35, 35], [1, 2]), ValueError, "depth:"),
    (lambda: pycnova.profile(np.zeros((2, 0)), 35, 1), ValueError, "at least one level"),
    (lambda: pycnova.profile(0.0, 35, 1), ValueError, "not scalars"),
    (lambda: pycnova.profile(np.zeros((2, 5)), 35, 1, axis=2), ValueError, "axis 2"),
    (lambda: pycnova.profile(np.zeros((2, 5)), 35, 1, axis=0.5), TypeError, "axis"),
    (lambda: pycnova.table(np.zeros((2, 5)), 35, 1), ValueError, "one cast"),
    (lambda: pycnova.read(b"h\n1 2 3\n", levels=0), ValueError, "from 1 to 2147483647"),
    (lambda: pycnova.read(12), TypeError, "path, bytes or a binary file"),
]


@pytest.mark.parametrize("call, exception, words", ERRORS)
def test_what_cannot_be_computed_is_a_clear_error(call, exception, words):
    with pytest.raises(exception, match=words):
        call()


def test_depth_from_pressure_gives_the_pressure_back_through_the_profile():
    pressure = np.array([0.0, 1.0, 100.0, 1000.0, 5000.0, 11000.0])
    salinity = np.array([34.2, 34.5, 35.1, 34.6, 34.7, 34.7])
    temperature = np.array([28.0, 27.9, 18.0, 4.0, 1.5, 1.8])
    z = pycnova.depth_from_pressure(pressure, salinity, temperature)
    assert z[0] == 0.0 and np.all(np.diff(z) > 0) and 980 < z[3] < 1000
    back = pycnova.profile(z, salinity, temperature).pressure
    np.testing.assert_allclose(back, pressure * 1e4, rtol=1e-14, atol=0)
    # Broadcast, scalars, masked values and Dask blocks by the package's one rule.
    assert isinstance(pycnova.depth_from_pressure(1000.0, 34.6, 4.0), float)
    assert same_bits(pycnova.depth_from_pressure(1000.0, 34.6, 4.0), z[3])
    masked = pycnova.depth_from_pressure(np.ma.masked_array(pressure, mask=[0, 1, 0, 0, 0, 0]), 35.0, 10.0)
    assert np.ma.is_masked(masked) and masked.mask.tolist() == [False, True, False, False, False, False]
    da = pytest.importorskip("dask.array")
    lazy = pycnova.depth_from_pressure(da.from_array(pressure, chunks=2), salinity, temperature)
    assert same_bits(lazy.compute(), z)
    with pytest.raises(TypeError, match="pressure"):
        pycnova.depth_from_pressure("deep", 35.0, 10.0)


def test_profile_by_pressure_is_pycnova_batch_s_table_by_pressure(request, tmp_path):
    batch = os.path.join(os.path.dirname(os.path.abspath(request.config.getoption("--binary"))), "pycnova-batch")
    if not os.path.exists(batch):
        pytest.skip("no pycnova-batch beside the program")
    grid = ["0", "5", "100.5", "1000", "4000", "11000"]  # dbar, one grid for every cast
    water = [[(f"{35.0 - 0.1 * k - 0.05 * i:.3f}", f"{25.0 - 4.0 * i + k:.2f}") for i in range(len(grid))]
             for k in range(3)]
    lines = ["cast,pressure,salinity,temperature"]
    lines += [f"c{k},{p},{s},{t}" for k in range(3) for p, (s, t) in zip(grid, water[k])]
    (tmp_path / "casts.csv").write_text("\n".join(lines) + "\n")
    done = subprocess.run([batch, "--levels", "all", "casts.csv"], cwd=tmp_path, capture_output=True)
    assert done.returncode == 0, done.stderr
    rows = [line.split(",") for line in (tmp_path / "casts.out.csv").read_text().splitlines()[1:]]
    want = np.array([[float(x) for x in row[4:]] for row in rows]).reshape(3, len(grid), 5)
    pressure = np.array([float(p) for p in grid])
    salinity, temperature = (np.array([[float(w[i][c]) for i in range(len(grid))] for w in water]) for c in (0, 1))

    # Positionally with depth None, by keywords alone, and along axis 0 with the grid along it.
    for got in (pycnova.profile(None, salinity, temperature, pressure=pressure),
                pycnova.profile(salinity=salinity, temperature=temperature, pressure=np.tile(pressure, (3, 1))),
                [r.T for r in pycnova.profile(None, salinity.T, temperature.T, axis=0, pressure=pressure)]):
        assert all(same_bits(g, want[..., q]) for q, g in enumerate(got))
    back = pycnova.profile(pycnova.depth_from_pressure(pressure, salinity, temperature), salinity, temperature)
    assert same_profile(back, pycnova.profile(None, salinity, temperature, pressure=pressure))
    np.testing.assert_allclose(want[..., 1], np.broadcast_to(pressure * 1e4, (3, len(grid))), rtol=1e-9, atol=0)
    # Lazily, and with a masked pressure: its level missing under skipna.
    da = pytest.importorskip("dask.array")
    lazy = pycnova.profile(None, da.from_array(salinity, chunks=(1, -1)), temperature, pressure=pressure)
    assert all(same_bits(g.compute(), want[..., q]) for q, g in enumerate(lazy))
    holed = np.ma.masked_array(np.tile(pressure, (3, 1)), mask=np.arange(18).reshape(3, 6) == 8)
    missing = pycnova.profile(None, salinity, temperature, pressure=holed, skipna=True)
    assert missing.density.mask.tolist() == holed.mask.tolist()

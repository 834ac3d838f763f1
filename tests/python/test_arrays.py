"""Shapes through the package: broadcasting, levels along any axis of 1-, 2- and 3-d input, NaN,
infinities and a single level, masked arrays, and clear errors for what cannot be computed."""
import math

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
    # Levels first with a 1-d depth grid: it lies along the axis, not along the last dimension.
    got = pycnova.profile(example.depth, s.T, t.T, axis=0)
    assert all(same_bits(g.T, e) for g, e in zip(got, expected))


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


ERRORS = [  # call, exception, words of the message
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

"""pycnova.geostrophic_velocity, its xarray form and pycnova.plot.section: the library's bits, held
against the independent computation of tools/check/check_geostrophic.py, the errors, Dask, the picture."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import dask
import dask.array
import numpy as np
import pytest
import xarray as xr

import pycnova
import pycnova.plot
import pycnova.xarray
from conftest import ROOT, same_bits

sys.path[:0] = [str(ROOT / "tools" / d) for d in ("check", "plot", "ci")]
import check_geostrophic  # noqa: E402  the independent computation
import sections  # noqa: E402

WORKED = [(0.0, 35.0, 20.0), (500.0, 34.8, 8.0), (1000.0, 34.6, 4.0)]


@pytest.fixture(scope="module")
def example_section():
    return sections.example_section()


@pytest.mark.parametrize("name", ["check", "example"])
def test_velocities_are_the_independent_computations_bits(name):
    if name == "check":
        pytest.importorskip("gsw")  # the check casts ship with python3-gsw
    stations = sections.check_section() if name == "check" else sections.example_section()
    result = pycnova.geostrophic_velocity(*sections.as_arrays(stations))
    want = check_geostrophic.section(stations)
    assert result.velocity.shape == (len(stations) - 1, max(len(s[2]) for s in stations))
    for k, (along, (mid_lat, mid_lon, distance, f, rows)) in enumerate(want):
        assert same_bits([result.along[k], result.mid_lat[k], result.mid_lon[k], result.distance[k],
                          result.coriolis[k]], [along, mid_lat, mid_lon, distance, f])
        shared = ~np.isnan(result.velocity[k])
        assert same_bits(result.depth[k][shared], [z for z, _ in rows])
        assert same_bits(result.velocity[k][shared], [v for _, v in rows])
        assert result.reference_depth[k] == rows[-1][0]
    if name == "check":  # the third cast has 8 levels: the second pair has 8 velocities
        assert np.count_nonzero(~np.isnan(result.velocity[1])) == 8


def test_one_depth_grid_and_masked_input(example_section):
    z, s, t, lat, lon = sections.as_arrays(example_section)
    full = pycnova.geostrophic_velocity(z, s, t, lat, lon)
    one_grid = pycnova.geostrophic_velocity(z[0], s, t, lat, lon)
    assert all(same_bits(a, b) for a, b in zip(full, one_grid))
    # A masked level of the second station: NaN through its integral, the result masked there.
    s_masked = np.ma.masked_array(s, mask=np.zeros_like(s, dtype=bool))
    s_masked[1, 10] = np.ma.masked
    masked = pycnova.geostrophic_velocity(z, s_masked, t, lat, lon)
    assert np.ma.isMaskedArray(masked.velocity)
    assert masked.velocity.mask[1, :11].all() and not masked.velocity.mask[1, 11:].any()
    assert masked.velocity.mask[0, :11].all() and not masked.velocity.mask[2].any()


def test_a_shorter_cast_padded_with_nan_depths(example_section):
    z, s, t, lat, lon = sections.as_arrays(example_section)
    z = z.copy()
    z[-1, 50:] = np.nan  # the last cast ends at level 50
    short = pycnova.geostrophic_velocity(z, s, t, lat, lon)
    assert np.count_nonzero(~np.isnan(short.velocity[-1])) == 50
    assert short.reference_depth[-1] == z[-1, 49] and short.velocity[-1, 49] == 0
    # The pairs before it are those of the full casts, bit for bit.
    full = pycnova.geostrophic_velocity(z[0], s, t, lat, lon)
    assert same_bits(short.velocity[:-1], full.velocity[:-1])
    fig = pycnova.plot.section(z, s, t, lat, lon)
    stations = [line for line in fig.axes[0].get_lines() if line.get_gid() == pycnova.plot.STATIONS_GID]
    assert len(stations[0].get_xdata()) == len(lat)


@pytest.mark.parametrize("lat, lon, levels, kind, pair", [
    ([1, -1, 5], [0, 1, 2], None, "equator", 0),
    ([10, 11, 11], [0, 1, 1], None, "same_position", 1),
    ([10, 11, 11], [0, -179, 181], None, "same_position", 1),
    ([10, 11, 12], [0, 1, 2], ([0, 10, 20], [5, 15, 25], [0, 10, 20]), "no_common_level", 0),
    ([10, 95, 12], [0, 1, 2], None, "bad_position", 0),
    ([10, 11, 12], [0, 1, 2], ([0, 10, 20], [0, 10, 20], [0, 20, 10]), "bad_cast", 1),
    ([10], [0], None, "too_few_stations", 0),
])
def test_what_has_no_answer_raises_with_the_pair(lat, lon, levels, kind, pair):
    n = len(lat)
    z = np.array(levels, dtype=float) if levels else np.array([0.0, 10.0, 20.0])
    s, t = np.full((n, 3), 35.0), np.full((n, 3), 10.0)
    with pytest.raises(pycnova.GeostrophyError) as raised:
        pycnova.geostrophic_velocity(z, s, t, lat, lon)
    assert raised.value.kind == kind and raised.value.pair == pair
    assert raised.value.text in str(raised.value)


def test_shapes_are_checked():
    with pytest.raises(ValueError, match="one value per station"):
        pycnova.geostrophic_velocity([0, 10], [[35, 35], [35, 35]], [[5, 4], [5, 4]], [10, 11, 12], [0, 1, 2])
    with pytest.raises(TypeError):
        pycnova.geostrophic_velocity([0, 10], [["a", "b"], ["c", "d"]], [[5, 4], [5, 4]], [10, 11], [0, 1])


def crossings(depth, v, level):
    """The depths where `v`, linear between levels, meets `level`."""
    found = []
    for j in range(len(v) - 1):
        a, b = v[j] - level, v[j + 1] - level
        if np.isfinite(a) and np.isfinite(b) and a * b < 0:
            found.append(depth[j] + (depth[j + 1] - depth[j]) * a / (a - b))
    return found


def velocity_blocks(fig):
    """The velocity blocks of a section's picture, in their order: (x edges, depth edges, values)."""
    meshes = [c for ax in fig.axes for c in ax.collections if c.get_gid() == pycnova.plot.VELOCITY_GID]
    out = []
    for mesh in meshes:
        corners = mesh.get_coordinates()  # (rows + 1, 2, 2): the edges in depth and across
        out.append((corners[0, :, 0], corners[:, 0, 1], np.asarray(mesh.get_array()).ravel()))
    return out


@pytest.mark.parametrize("stations", [slice(3, 5), slice(None)], ids=["two-stations", "nine-stations"])
def test_the_picture_draws_the_velocity_of_each_pair_as_a_block(example_section, stations):
    """One block per pair from one of its stations to the other, nothing drawn between pairs' values:
    each depth's cell holds the pair's velocity at that depth in cm/s, down to its reference."""
    z, s, t, lat, lon = (a[stations] for a in sections.as_arrays(example_section))
    sec = pycnova.geostrophic_velocity(z, s, t, lat, lon)
    fig = pycnova.plot.section(z, s, t, lat, lon)
    x = np.concatenate([[0.0], np.cumsum(sec.distance)]) / 1000.0
    blocks = velocity_blocks(fig)
    assert len(blocks) == len(lat) - 1
    for k, (across, down, values) in enumerate(blocks):
        good = ~np.isnan(sec.velocity[k])
        np.testing.assert_allclose(across, x[k:k + 2])
        np.testing.assert_allclose(values, sec.velocity[k][good] * 100.0, rtol=1e-15)
        depths = sec.depth[k][good]
        assert down[0] == depths[0] and down[-1] == depths[-1] == sec.reference_depth[k]
        assert np.all((down[:-1] <= depths) & (depths <= down[1:]))


@pytest.fixture
def ds(example_section):
    """Two sections (times) of the example's nine stations: the second with the eddy twice as deep."""
    z, s, t, lat, lon = sections.as_arrays(example_section)
    return xr.Dataset(
        {"salinity": (("time", "station", "level"), np.stack([s, s[::-1]]),
                      {"standard_name": "sea_water_practical_salinity"}),
         "temperature": (("time", "station", "level"), np.stack([t, t[::-1]]),
                         {"standard_name": "sea_water_temperature"}),
         "depth": ("level", z[0], {"standard_name": "depth"}),
         "lat": ("station", lat, {"standard_name": "latitude"}),
         "lon": ("station", lon, {"standard_name": "longitude"})},
        coords={"time": [0, 1], "station": np.arange(len(lat))})


def serial(ds, time):
    d = ds.isel(time=time)
    return pycnova.geostrophic_velocity(d.depth.values, d.salinity.values, d.temperature.values, d.lat.values,
                                        d.lon.values)


def assert_same(result, ds):
    for time in (0, 1):
        want = serial(ds, time)
        for name, values in zip(pycnova.Section._fields, want):
            assert same_bits(result[name].isel(time=time).values, values), (name, time)


def test_xarray_along_a_station_dimension_gives_the_numpy_bits(ds):
    result = pycnova.xarray.geostrophic_velocity(ds, station_dim="station", level_dim="level")
    assert result.velocity.dims == ("time", "pair", "level")
    assert result.distance.dims == ("time", "pair")
    assert result.sizes["pair"] == 8
    assert result.velocity.attrs["units"] == "m s-1"
    assert_same(result, ds)
    by_arrays = pycnova.xarray.geostrophic_velocity(ds.depth, ds.salinity, ds.temperature, ds.lat, ds.lon,
                                                    station_dim="station", level_dim="level")
    assert by_arrays.identical(result)


def test_xarray_on_dask_is_lazy_and_identical_to_serial(ds):
    chunked = ds.chunk({"time": 1, "station": 3, "level": 40})
    with dask.config.set(scheduler="threads"):
        result = pycnova.xarray.geostrophic_velocity(chunked, station_dim="station", level_dim="level")
        assert isinstance(result.velocity.data, dask.array.Array)
        assert result.velocity.chunks == ((1, 1), (8,), (98,))
        computed = result.compute()
    assert_same(computed, ds)
    # An error surfaces when the section is computed.
    bad = chunked.assign(lat=chunked.lat * 0.0)
    lazy = pycnova.xarray.geostrophic_velocity(bad, station_dim="station", level_dim="level")
    with pytest.raises(pycnova.GeostrophyError, match="equator"):
        lazy.compute(scheduler="sync")


def colour_bars(fig):
    return [ax for ax in fig.axes if ax.get_label() == "<colorbar>"]


def test_section_figure_has_its_axes_labels_and_stations_and_writes_a_png(example_section, tmp_path):
    z, s, t, lat, lon = sections.as_arrays(example_section)
    names = [f"S{k}" for k in range(len(lat))]
    fig = pycnova.plot.section(z, s, t, lat, lon, field="density", names=names, max_depth=1500, title="eddy")
    top, low = fig.axes[:2]
    assert low.get_xlabel() == "distance along the section [km]"
    assert top.get_ylabel() == low.get_ylabel() == "depth [m]"
    assert top.get_title() == "eddy"
    assert top.get_ylim() == low.get_ylim() == (1500.0, 0.0)  # depth downward
    stations = [line for line in top.get_lines() if line.get_gid() == pycnova.plot.STATIONS_GID]
    assert len(stations) == 1 and len(stations[0].get_xdata()) == len(lat)
    section = pycnova.geostrophic_velocity(z, s, t, lat, lon)
    assert stations[0].get_xdata()[-1] == pytest.approx(np.sum(section.distance) / 1000)
    assert [t.get_text() for t in top.texts if t.get_gid() == pycnova.plot.STATIONS_GID] == names
    field_bar, velocity_bar = colour_bars(fig)
    assert field_bar.get_ylabel() == "in-situ density [kg/m³]"
    # The velocity's bar names the unit, the reference and where positive points: to the left of
    # an eastward section, northward.
    assert velocity_bar.get_ylabel() == ("geostrophic velocity [cm/s]\nrelative to 6010.85 m\n"
                                         "positive northward, to the left of the section")
    inset = next(ax for ax in top.child_axes if ax.get_gid() == pycnova.plot.INSET_GID)
    marks = [line for line in inset.get_lines() if line.get_marker() == "v"]
    assert np.allclose(marks[0].get_xdata(), lon) and np.allclose(marks[0].get_ydata(), lat)
    path = tmp_path / "section.png"
    fig.savefig(path, dpi=80)
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    assert (width, height) == (720, 600)  # 9 x 7.5 inches at 80 dpi
    assert 10_000 < len(data) < 2_000_000

    anomaly = pycnova.plot.section(z, s, t, lat, lon, field="specific_volume_anomaly")
    assert anomaly.axes[0].get_ylim() == (float(np.nanmax(z)), 0.0)
    assert colour_bars(anomaly)[0].get_ylabel() == "specific-volume anomaly [10⁻⁸ m³/kg]"
    levels = [c for c in anomaly.axes[0].collections if c.get_gid() == pycnova.plot.FIELD_GID]
    assert levels and pycnova.plot.section(z, s, t, lat, lon).axes[2].get_ylabel() == "in-situ temperature [°C]"
    with pytest.raises(ValueError, match="field"):
        pycnova.plot.section(z, s, t, lat, lon, field="salinity")


@pytest.mark.parametrize("step, levels, texts", [
    (0.4, [-2.4, -2.0, -1.6], ["-2.4", "-2.0", "-1.6"]),  # 0.004 m/s apart, in cm/s
    (0.25, [0.25, 0.5], ["0.25", "0.50"]),
    (5.0, [10.0, 15.0], ["10", "15"]),
    (0.002, [1.022, 1.024], ["1.022", "1.024"]),
])
def test_labels_have_the_decimals_their_step_needs(step, levels, texts):
    assert [pycnova.plot.label_format(step) % x for x in levels] == texts


@pytest.mark.parametrize("lat, lon, direction", [
    ([11, 11], [142, 146], "northward"),     # eastward: north is to the left
    ([10, 12], [150, 150], "westward"),
    ([12, 10], [150, 150], "eastward"),
    ([11, 9.5], [170, -177], "northward"),   # across 180 degrees, still eastward
    ([-30, -31], [20, 21], "north-eastward"),
])
def test_positive_direction_is_to_the_left_of_the_section(lat, lon, direction):
    assert pycnova.plot.positive_direction(lat, lon) == direction


def test_velocity_colours_are_centred_on_zero_and_noise_is_white():
    """Pairs of the same water (a few hundredths of a cm/s) and of a current: the bins are symmetric
    about 0, 0 in the middle of the middle bin, whose colour is white, so noise draws nothing."""
    velocity = [[0.0004, -0.0003, 0.0], [0.12, 0.05, 0.0]]  # [m/s]
    fig = pycnova.plot.draw_section([0.0, 50.0, 100.0], [[0.0, 100.0, 200.0]] * 3, [[20.0, 10.0, 5.0]] * 3,
                                    [25.0, 75.0], [[0.0, 100.0, 200.0]] * 2, velocity)
    meshes = [c for ax in fig.axes for c in ax.collections if c.get_gid() == pycnova.plot.VELOCITY_GID]
    norm, cmap = meshes[0].norm, meshes[0].cmap
    edges = norm.boundaries
    assert np.allclose(edges, -edges[::-1]) and len(edges) % 2 == 0  # an odd count of bins about 0
    assert edges[-1] >= 12.0 and edges[len(edges) // 2] > 0.04
    noise = cmap(norm(np.array([0.04, -0.03, 0.0])))
    assert np.allclose(noise[:, :3], 0.97, atol=0.01)
    assert cmap(norm(12.0))[0] > 0.6 and cmap(norm(-12.0))[2] > 0.6  # red east... blue the other way
    ticks = colour_bars(fig)[1].get_yticklabels()
    assert [t.get_text() for t in ticks] == [pycnova.plot.label_format(edges[1] - edges[0]) % x
                                             for x in colour_bars(fig)[1].get_yticks()]


def test_plot_section_tool_draws_the_example_and_fails_cleanly(tmp_path):
    # The tool finds the package this test imports, wherever it runs.
    env = {**os.environ, "PYTHONPATH": str(Path(pycnova.__file__).resolve().parents[1])}
    out = tmp_path / "example.png"
    done = subprocess.run([sys.executable, str(ROOT / "tools" / "plot" / "plot_section.py"), "-o", out],
                          capture_output=True, text=True, timeout=120, cwd=tmp_path, env=env)
    assert done.returncode == 0, done.stderr
    assert out.read_bytes()[:4] == b"\x89PNG" and out.stat().st_size > 10_000
    casts = tmp_path / "one.csv"
    casts.write_text("cast,lat,lon,depth,salinity,temperature\na,10,0,0,35,5\na,10,0,10,35,4\n")
    failed = subprocess.run([sys.executable, str(ROOT / "tools" / "plot" / "plot_section.py"), casts, "-o",
                             tmp_path / "one.png"], capture_output=True, text=True, timeout=120, cwd=tmp_path,
                            env=env)
    assert failed.returncode == 1
    assert "two stations at least" in failed.stderr
    assert not (tmp_path / "one.png").exists()


def test_the_section_example_runs_as_written(tmp_path):
    text = (ROOT / "docs" / "currents.md").read_text()
    part = text.split("\n## From Python, and a picture of a section\n", 1)[1].split("\n## ", 1)[0]
    (code,) = re.findall(r"```python\n(.*?)```", part, re.S)
    shutil.copyfile(ROOT / "examples" / "input_example_pycnova.dat", tmp_path / "input_example_pycnova.dat")
    env = {**os.environ, "PYTHONPATH": str(Path(pycnova.__file__).resolve().parents[1])}
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    v, distance = map(float, done.stdout.split())
    assert 0 < v < 1  # warmer to the east: northward
    assert distance == check_geostrophic.distance((11.0, 142.0), (11.0, 142.5))
    assert (tmp_path / "section.png").stat().st_size > 10_000


def test_the_cruise_picture_is_drawn_as_written(tmp_path, request):
    """The lines of docs/currents.md that make the cruise, compute it with pycnova-batch and draw its
    picture, run as written with the built programs, the picture written here instead of into docs/."""
    pytest.importorskip("gsw")
    batch = Path(request.config.getoption("--binary")).resolve().parent / "pycnova-batch"
    if not batch.exists():
        pytest.skip("pycnova-batch is not built beside the program")
    text = (ROOT / "docs" / "currents.md").read_text()
    part = text.split("\n## From Python, and a picture of a section\n", 1)[1].split("\n## ", 1)[0]
    (block,) = re.findall(r"```sh\n(.*?)```", part, re.S)
    lines = [line.split("  #")[0].strip() for line in block.splitlines() if "cruise" in line]
    assert len(lines) == 3
    package = str(Path(pycnova.__file__).resolve().parents[1])
    for line in lines:
        line = (line.replace("PYTHONPATH=build/python", f"PYTHONPATH={package}")
                .replace("build/pycnova-batch", str(batch)).replace("tools/", f"{ROOT}/tools/")
                .replace("docs/example-section.png", "section.png"))
        done = subprocess.run(line, shell=True, cwd=tmp_path, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"{line}\n{done.stderr}"
    assert (tmp_path / "section.png").read_bytes()[:4] == b"\x89PNG"
    assert (tmp_path / "section.png").stat().st_size > 10_000
    pairs = [line.split(",")[:2] for line in (tmp_path / "cruise" / "velocities.csv").read_text().splitlines()[1:]]
    assert sorted(set(map(tuple, pairs))) == [("profiler", "st02"), ("st01", "profiler")]


def test_draw_section_meets_stations_on_different_levels():
    """Stations on different levels and counts of them: the filled contours stand on every depth of
    any station, each station's field linear in depth between its own levels."""
    fig = pycnova.plot.draw_section([0.0, 50.0], [[0.0, 10.0, 20.0, np.nan], [0.0, 5.0, 15.0, 20.0]],
                                    [[1.0, 2.0, 3.0, np.nan], [1.0, 1.5, 2.5, 3.0]], [25.0],
                                    [[0.0, 10.0, 20.0]], [[0.1, 0.05, 0.0]])
    assert fig.axes[0].get_ylim() == (20.0, 0.0)
    # The filled contours cover the whole section, 50 km by 20 m: none of it blank between the
    # second station's deepest levels and the first's last.
    area = 0.0
    for c in fig.axes[0].collections:
        if c.get_gid() == pycnova.plot.FIELD_GID:
            for path in c.get_paths():
                for x, y in (poly.T for poly in path.to_polygons()):
                    area += 0.5 * (np.dot(x, np.roll(y, 1)) - np.dot(y, np.roll(x, 1)))
    assert abs(area) == pytest.approx(1000.0)
    with pytest.raises(ValueError, match="field"):
        pycnova.plot.draw_section([0.0], [[0.0]], [[1.0]], [], [[0.0]], [[0.0]], field="salinity")

"""The Python path and pycnova-batch on one NetCDF grid give the same bits: the Levitus climatology
relative to 1000 m, through pycnova.xarray.profile (skipna) and grid_velocity against the batch
program's NetCDF result with --velocities, and the map of tools/plot/plot_map.py drawn from both."""
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from conftest import same_bits

netCDF4 = pytest.importorskip("netCDF4")
pytest.importorskip("xarray")

ROOT = Path(__file__).resolve().parents[2]
LEVITUS = "/usr/share/ferret-vis/data/levitus_climatology.cdf"
NAMES = {"salinity": "SALT", "temperature": "TEMP", "depth": "ZAXLEVITR"}
sys.path[:0] = [str(ROOT / "tools" / d) for d in ("check", "plot", "ci")]


@pytest.fixture(scope="module")
def batch(request):
    program = Path(request.config.getoption("--binary")).resolve().parent / "pycnova-batch"
    if not program.exists():
        pytest.skip("no pycnova-batch beside the program")
    return program


def levitus_result(batch, out, *options):
    if not os.path.exists(LEVITUS):
        pytest.skip("ferret-datasets is not installed")
    done = subprocess.run([str(batch), "--var", "salinity=SALT,temperature=TEMP", "--reference-depth", "1000",
                           "--velocities", *options, "-o", str(out), LEVITUS], capture_output=True, timeout=120)
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 0, done.stderr
    return out / "levitus_climatology.out.nc"


@pytest.fixture(scope="module")
def batch_result(batch, tmp_path_factory):
    return levitus_result(batch, tmp_path_factory.mktemp("batch"))


def test_both_paths_describe_the_quantities_alike(batch_result):
    """The batch result's quantities and velocities carry the Python Dataset's names and words (the
    geopotential anomaly's words and the velocities' comment are each path's own)."""
    import plot_map
    result = plot_map.python_path(LEVITUS, 1000.0, NAMES)
    shared = {"units", "long_name", "standard_name", "comment"}
    with netCDF4.Dataset(batch_result) as ds:
        for name in ("density", "pressure", "reference_density", "specific_volume_anomaly", "u", "v"):
            keys = shared - {"comment"} if name in ("u", "v") else shared
            batch = {k: ds.variables[name].getncattr(k) for k in ds.variables[name].ncattrs() if k in keys}
            python = {k: v for k, v in result[name].attrs.items() if k in keys}
            assert batch == python and "units" in batch, name


def test_python_path_is_the_batch_programs_bits(batch_result):
    import plot_map
    result = plot_map.python_path(LEVITUS, 1000.0, NAMES)
    with netCDF4.Dataset(batch_result) as ds:
        for name in ("density", "pressure", "reference_density", "specific_volume_anomaly", "geopotential_anomaly",
                     "u", "v"):
            batch = ds[name][:].filled(np.nan)
            python = result[name].values
            assert batch.shape == python.shape, name
            missing = np.isnan(batch)
            assert np.array_equal(missing, np.isnan(python)), name
            assert np.array_equal(batch[~missing].view(np.uint64), python[~missing].view(np.uint64)), name


def test_beta_plane_velocities_are_the_same_bits_on_both_paths(batch, batch_result, tmp_path):
    """--equator beta and equator="beta": u alike, and beside the batch program's f-plane result only
    u within BETA_BAND of the equator differs; in the central Pacific the South Equatorial Current
    flows westward on the equator, where the f-plane leaves nothing, and the North Equatorial
    Countercurrent eastward at 5-8 N."""
    import xarray
    import pycnova.xarray
    beta = levitus_result(batch, tmp_path, "--equator", "beta")
    ds = xarray.open_dataset(LEVITUS)
    profile = pycnova.xarray.profile(ds, variables=NAMES, reference_depth=1000.0, skipna=True)
    python = pycnova.xarray.grid_velocity(profile, equator="beta")
    with netCDF4.Dataset(beta) as b, netCDF4.Dataset(batch_result) as f:
        lat, lon = b["YAXLEVITR"][:], b["XAXLEVITR"][:]
        near = np.abs(lat) < pycnova.BETA_BAND
        for name in ("u", "v"):
            got = b[name][:].filled(np.nan)
            assert same_bits(got, python[name].values), name
            plain = f[name][:].filled(np.nan)
            assert same_bits(got[:, ~near], plain[:, ~near]) if name == "u" else same_bits(got, plain), name
        assert "beta-plane" in b["u"].comment and "beta" not in f["u"].comment
        u = b["u"][0].filled(np.nan)
        pacific = (lon > 180) & (lon < 240)
        assert np.nanmean(u[np.abs(lat) < 1][:, pacific]) < -0.1
        assert np.nanmean(u[(lat > 5) & (lat < 8)][:, pacific]) > 0.1
        assert np.isnan(f["u"][0].filled(np.nan)[np.abs(lat) < 1]).all()


def test_map_drawn_from_both_paths(batch_result, tmp_path):
    pytest.importorskip("matplotlib")
    env = dict(os.environ)
    for args, name in (([str(batch_result)], "batch.png"),
                       (["--python", LEVITUS, "--var", "salinity=SALT,temperature=TEMP,depth=ZAXLEVITR"], "python.png")):
        done = subprocess.run([sys.executable, str(ROOT / "tools" / "plot" / "plot_map.py"), *args, "-o", str(tmp_path / name)],
                              capture_output=True, timeout=120, env=env)
        assert done.returncode == 0, done.stderr
    assert (tmp_path / "batch.png").read_bytes() == (tmp_path / "python.png").read_bytes()


def write_small_grid(path, lat_attrs, lon_attrs):
    """Casts over dimensions row and col, which no usual name finds: their coordinates' attributes
    are all that say which is latitude and which longitude."""
    depth, lat, lon = np.array([0.0, 100.0, 500.0, 1000.0]), np.array([20.0, 21.0, 22.0, 23.0]), np.array([140.0, 141.5])
    bump = np.add.outer(np.linspace(0, 1.5, lat.size), np.linspace(0, 0.8, lon.size))
    with netCDF4.Dataset(path, "w") as ds:
        for name, values, attrs in (("depth", depth, {"units": "m", "positive": "down"}),
                                    ("row", lat, lat_attrs), ("col", lon, lon_attrs)):
            ds.createDimension(name, values.size)
            v = ds.createVariable(name, "f8", (name,))
            v.setncatts(attrs)
            v[:] = values
        for name, standard, values in (("salt", "sea_water_practical_salinity", 35.0 - 0.001 * depth),
                                       ("temp", "sea_water_temperature", 25.0 * np.exp(-depth / 800.0))):
            v = ds.createVariable(name, "f8", ("depth", "row", "col"))
            v.standard_name = standard
            v[:] = values[:, None, None] + bump * np.exp(-depth / 500.0)[:, None, None]


def run_velocities(batch, where):
    return subprocess.run([str(batch), "--velocities", "--reference-depth", "1000", "-o", "out", "grid.nc"],
                          cwd=where, capture_output=True, timeout=60)


def python_velocities(path):
    import pycnova.xarray
    import xarray
    with xarray.open_dataset(path) as ds:
        return pycnova.xarray.grid_velocity(pycnova.xarray.profile(ds, level_dim="depth", reference_depth=1000.0))


@pytest.mark.parametrize("lat_attrs, lon_attrs", [
    ({"units": "degree_north"}, {"units": "degree_east"}),
    ({"units": " Degrees_N "}, {"units": "DEGREE_E"}),
    ({"axis": "Y"}, {"axis": "X"}),
    ({"standard_name": "latitude", "units": "degrees"}, {"standard_name": "longitude", "units": "degrees"}),
    ({"units": "degrees_north"}, {"axis": "X", "units": "degrees"}),
])
def test_both_paths_find_a_grids_axes_alike(batch, tmp_path, lat_attrs, lon_attrs):
    """Each way a coordinate says it is latitude or longitude finds the same axes in pycnova-batch
    and in pycnova.xarray.grid_velocity: the velocities have the same bits."""
    write_small_grid(tmp_path / "grid.nc", lat_attrs, lon_attrs)
    done = run_velocities(batch, tmp_path)
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 0, done.stderr
    currents = python_velocities(tmp_path / "grid.nc")
    with netCDF4.Dataset(tmp_path / "out" / "grid.out.nc") as ds:
        for name in ("u", "v"):
            batch_values = ds[name][:].filled(np.nan)
            assert np.isfinite(batch_values).any(), name
            assert same_bits(batch_values, currents[name].transpose(*ds[name].dimensions).values), name


def test_neither_path_takes_plain_degrees_for_an_axis(batch, tmp_path):
    write_small_grid(tmp_path / "grid.nc", {"units": "degrees"}, {"units": "degrees"})
    done = run_velocities(batch, tmp_path)
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 1 and b"--velocities needs a grid over latitude and longitude" in done.stderr
    with pytest.raises(ValueError, match="no latitude dimension"):
        python_velocities(tmp_path / "grid.nc")


def test_map_of_the_levitus_result_shows_what_a_reader_needs(batch_result):
    """Contours every 0.1 dyn m, colours clipped to the ocean's 2nd-98th percentiles, longitudes E/W
    within 180, arrows scaled by the 95th-percentile speed, the shallow columns apart from land, the
    rules and the data named."""
    pytest.importorskip("matplotlib")
    import plot_map
    fields = plot_map.from_result(batch_result, 0)
    drawn = plot_map.draw(fields, every=5, source="Levitus")
    dh = fields["dh"]
    levels = drawn.contours.levels
    assert np.allclose(np.diff(levels), 0.1) and np.allclose(levels * 10, np.round(levels * 10))
    assert levels[0] <= dh.min() < levels[1] and levels[-2] < dh.max() <= levels[-1]
    low, high = drawn.field.get_clim()
    assert (low, high) == tuple(np.percentile(dh.compressed(), [2, 98]))
    assert 0.1 < low < 0.4 and dh.min() < -0.5  # the Mediterranean's -0.69 is past the lower end
    field_bar, speed_bar = (a for a in drawn.figure.axes if a.get_label() == "<colorbar>")
    assert field_bar._colorbar.extend == "both" and speed_bar._colorbar.extend == "max"
    map_axes = drawn.field.axes
    drawn.figure.canvas.draw()
    ticks = [t.get_text() for t in map_axes.get_xticklabels() if t.get_text()]
    assert "150°W" in ticks and "30°E" in ticks and "180°" in ticks
    assert all(int(t.rstrip("°EW")) <= 180 for t in ticks), ticks
    # The columns shallower than the reference, the land and the ocean, as the batch run counts them.
    shallow = fields["ocean"] & np.ma.getmaskarray(dh)
    assert (shallow.sum(), (~fields["ocean"]).sum(), dh.count()) == (5671, 22636, 36493)
    u, v = (c[::5, ::5] for c in fields["uv"])
    assert drawn.arrows.scale * 5.0 == np.percentile(np.hypot(u, v).compressed(), 95)
    assert drawn.arrows.angles == "xy" and drawn.arrows.scale_units == "xy"
    caption = " ".join(drawn.speed.axes.get_xlabel().split())  # unwrapped
    texts = [map_axes.get_title("left"), drawn.speed.axes.get_title("left"), caption]
    assert "Levitus" in texts[0] and "relative to 1000 m" in texts[0] and "speed" in texts[1]
    assert "within 2° of the equator" in texts[2] and "poles" in texts[2] and "1000 m" in texts[2]
    labels = [t.get_text() for t in map_axes.texts]
    assert labels and all(t == f"{float(t):.1f}" for t in labels)
    import matplotlib.pyplot as plt
    plt.close(drawn.figure)


def test_map_arrows_follow_the_contours_at_every_latitude():
    """A current at 45 degrees to the east is drawn at 45 on the equator and at 26.6 at 60 N, where
    a degree of longitude is half as long; its length is its speed, but for one more than twice the
    95th percentile, drawn that long and red."""
    pytest.importorskip("matplotlib")
    import matplotlib.colors
    import matplotlib.pyplot as plt
    import plot_map
    lat, lon = np.array([0.0, 30.0, 60.0, 61.0]), np.arange(0.0, 40.0, 10.0)
    shape = (lat.size, lon.size)
    speed = np.full(shape, 0.2)
    speed[3, 3] = 1.0
    u, v = speed * np.sqrt(0.5), speed * np.sqrt(0.5)
    fields = dict(dh=np.ma.masked_invalid(np.add.outer(lat, lon) / 50.0), lat=lat, lon=lon, reference=1000.0,
                  uv=(np.ma.masked_invalid(u), np.ma.masked_invalid(v)), ocean=np.ones(shape, bool),
                  equator="beta", name="grid")
    drawn = plot_map.draw(fields, every=1)
    angles = np.degrees(np.arctan2(drawn.arrows.V, drawn.arrows.U)).reshape(shape)
    for row, want in ((0, 45.0), (1, np.degrees(np.arctan(np.cos(np.radians(30))))), (2, 26.565051177)):
        np.testing.assert_allclose(angles[row], want, atol=1e-6)
    lengths = np.hypot(drawn.arrows.U, drawn.arrows.V).reshape(shape)
    fastest = 2 * np.percentile(speed, 95)
    assert fastest < 1.0
    np.testing.assert_allclose(lengths, np.where(speed > fastest, fastest, speed))
    red = np.all(drawn.arrows.get_facecolors()[:, :3] == matplotlib.colors.to_rgb(plot_map.CAPPED), axis=1)
    assert red.reshape(shape).tolist() == (speed > fastest).tolist()
    assert f"faster than {fastest:.2f} m/s" in drawn.speed.axes.get_xlabel()
    assert "beta-plane" in drawn.speed.axes.get_xlabel()
    plt.close(drawn.figure)


def run_as_written(batch, tmp_path, lines, picture, local):
    """Each command line of a page in a shell in `tmp_path`, with the built program and the tree's
    tools, writing the page's `picture` as `local`; the last one's result."""
    for line in lines:
        line = (line.replace("pycnova-batch", str(batch), 1).replace("tools/", f"{ROOT}/tools/")
                .replace(picture, local))
        done = subprocess.run(line, shell=True, cwd=tmp_path, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"{line}\n{done.stderr}"
    return done


def test_the_map_is_drawn_by_the_commands_of_the_currents_page(batch, tmp_path):
    """The lines of docs/currents.md that compute the Levitus result and draw its map, run with the
    built program, the map written here instead of into docs/."""
    pytest.importorskip("matplotlib")
    if not os.path.exists(LEVITUS):
        pytest.skip("ferret-datasets is not installed")
    text = (ROOT / "docs" / "currents.md").read_text()
    block = next(b for b in re.findall(r"```sh\n(.*?)```", text, re.S) if "plot_map.py" in b)
    lines = [line for line in block.replace("\\\n", " ").splitlines() if "pycnova-batch" in line or "plot_map" in line]
    assert len(lines) == 2
    run_as_written(batch, tmp_path, lines, "docs/levitus-map.png", "map.png")
    assert (tmp_path / "map.png").read_bytes()[:4] == b"\x89PNG"


def test_the_equatorial_figure_is_drawn_by_the_currents_pages_commands(batch, tmp_path):
    """The block of docs/currents.md that computes the Levitus result with and without the
    beta-plane and draws the Pacific's equatorial currents, run as written with the built program:
    the averaged u fills the band only with the beta-plane, joins the f-plane's from 4 degrees on, and
    has the South Equatorial Current westward on the equator and the Countercurrent eastward."""
    pytest.importorskip("matplotlib")
    if not os.path.exists(LEVITUS):
        pytest.skip("ferret-datasets is not installed")
    text = (ROOT / "docs" / "currents.md").read_text()
    (block,) = [b for b in re.findall(r"```sh\n(.*?)```", text, re.S) if "plot_equator.py" in b]
    lines = block.replace("\\\n", " ").splitlines()
    assert len(lines) == 3
    done = run_as_written(batch, tmp_path, lines, "docs/pacific-equator.png", "equator.png")
    assert (tmp_path / "equator.png").read_bytes()[:4] == b"\x89PNG"
    rows = {}
    for row in done.stdout.splitlines()[2:]:
        where, f_plane, beta = row.split()
        rows[float(where[:-2]) * (1 if where.endswith("N") else -1)] = (f_plane, float(beta))
    assert len(rows) == 20
    for lat, (f_plane, beta) in rows.items():
        assert (f_plane == "-") == (abs(lat) < 2), lat
        if abs(lat) > 4:
            assert float(f_plane) == beta, lat
    assert rows[-0.5][1] < -10 and rows[0.5][1] < -10       # westward on the equator
    assert min(rows[lat][1] for lat in (5.5, 6.5, 7.5)) > 10  # eastward at 5-8 N
    # A result without the blend in place of the second is refused.
    refused = subprocess.run([sys.executable, ROOT / "tools" / "plot" / "plot_equator.py",
                              "run/levitus_climatology.out.nc", "run/levitus_climatology.out.nc", "-o", "x.png"],
                             cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert refused.returncode == 1 and "--equator beta" in refused.stderr and not (tmp_path / "x.png").exists()


def test_neither_path_takes_a_projected_grid_for_latitude_and_longitude(batch, tmp_path):
    """Axes in km along projection_y/x_coordinate, with their axis letters, are no latitude and
    longitude, nor are they when their dimensions are called y and x."""
    projected = {"units": "km", "axis": "Y", "standard_name": "projection_y_coordinate"}
    write_small_grid(tmp_path / "grid.nc", projected, {**projected, "axis": "X", "standard_name": "projection_x_coordinate"})
    done = run_velocities(batch, tmp_path)
    if b"no NetCDF support" in done.stderr:
        pytest.skip("pycnova-batch built without NetCDF")
    assert done.returncode == 1
    assert done.stderr.decode().splitlines()[0].endswith(
        "--velocities needs a grid over latitude and longitude (coordinate variables in degrees_north and "
        "degrees_east): row is projection_y_coordinate in km")
    with pytest.raises(ValueError, match=r"\(coordinates in degrees_north and degrees_east\): row is "
                                         r"projection_y_coordinate in km$"):
        python_velocities(tmp_path / "grid.nc")
    import pycnova.xarray
    import xarray
    with xarray.open_dataset(tmp_path / "grid.nc") as ds:
        profile = pycnova.xarray.profile(ds.rename(row="y", col="x"), level_dim="depth", reference_depth=1000.0)
    with pytest.raises(ValueError, match=r": y is projection_y_coordinate in km$"):
        pycnova.xarray.grid_velocity(profile)

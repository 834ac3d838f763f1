"""pycnova-batch on archive layouts of profile collections: ragged arrays of one row size per variable
with their quality flags, as the World Ocean Database writes its casts. Each result is checked bit for
bit by the independent tools/check/check_netcdf.py, computed from the fixture's own numbers."""
import numpy as np
import pytest

from test_batch import batch, run_batch  # noqa: F401  the batch fixture and its runner
from test_batch_netcdf import check_netcdf, netcdf_build, salinity, temperature  # noqa: F401

netCDF4 = pytest.importorskip("netCDF4")

WOD_FLAG_MEANINGS = ("accepted range_out inversion gradient anomaly gradient+inversion range+inversion "
                     "range+gradient range+anomaly range+inversion+gradient")

# Casts of the fixture: depths, then the levels of salinity and temperature (each the first of the
# cast's depths), and the flags of depth, salinity and temperature that are not 0, by level.
WOD_CASTS = [
    ([0.0, 10.0, 50.0, 100.0, 500.0], 5, 5, {}),
    ([0.0, 20.0, 200.0], 0, 3, {}),                                  # no salinity: an empty cast
    ([5.0, 25.0, 75.0, 300.0], 3, 4, {}),                            # salinity of the first 3 levels
    ([0.0, 10.0, 100.0, 1000.0, 1500.0], 5, 5, {"T": {2: 3}, "z": {1: 2}, "S": {4: 1}}),
    ([], 0, 0, {}),                                                  # a cast of no levels
]
# The flags of each cast's whole profile that are not 0: cast 2's salinity fails as a whole.
WOD_PROFILE_FLAGS = {"Salinity": {2: 2}}


def write_wod(path, casts=WOD_CASTS, profile_flags=WOD_PROFILE_FLAGS):
    """A collection of casts as the World Ocean Database's ragged arrays hold them: dimension casts,
    z, Temperature and Salinity each along its own *_obs dimension counted by its *_row_size, with
    *_WODflag flags of each value, *_WODprofileflag flags of each cast's profile, and the casts'
    identity, position and time."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        ds.Conventions, ds.featureType = "CF-1.6", "profile"
        ds.createDimension("casts", len(casts))
        sizes = {"z": [len(c[0]) for c in casts], "Salinity": [c[1] for c in casts],
                 "Temperature": [c[2] for c in casts]}
        for name in ("z", "Temperature", "Salinity"):
            ds.createDimension(f"{name}_obs", sum(sizes[name]))
        cast = ds.createVariable("wod_unique_cast", "i4", ("casts",))
        cast.cf_role = "profile_id"
        cast[:] = 18000000 + np.arange(len(casts))
        for name, standard, units, values in (("lat", "latitude", "degrees_north", 10.0 + np.arange(len(casts))),
                                              ("lon", "longitude", "degrees_east", -30.0 - np.arange(len(casts)))):
            v = ds.createVariable(name, "f4", ("casts",))
            v.standard_name, v.long_name, v.units = standard, name, units
            v[:] = values
        time = ds.createVariable("time", "f8", ("casts",))
        time.standard_name, time.units = "time", "days since 1770-01-01 00:00:00"
        time[:] = 91000.5 + np.arange(len(casts))
        for name in ("z", "Temperature", "Salinity"):
            rows = ds.createVariable(f"{name}_row_size", "i4", ("casts",))
            rows.long_name, rows.sample_dimension = f"number of {name} observations for this cast", f"{name}_obs"
            rows[:] = sizes[name]
        depths = [z for c in casts for z in c[0]]
        z = ds.createVariable("z", "f4", ("z_obs",))
        z.standard_name, z.units, z.positive = "depth", "m", "down"
        z.ancillary_variables = "z_WODflag"
        z[:] = depths
        for name, key, standard, units, f in (("Temperature", "T", "sea_water_temperature", "degree_C", temperature),
                                             ("Salinity", "S", "sea_water_salinity", "1e-3", salinity)):
            v = ds.createVariable(name, "f4", (f"{name}_obs",), fill_value=np.float32(-1e10))
            v.standard_name, v.units, v.coordinates = standard, units, "time lat lon z"
            v.ancillary_variables = f"{name}_WODflag {name}_WODprofileflag"
            whole = ds.createVariable(f"{name}_WODprofileflag", "i2", ("casts",))
            whole.flag_values = np.arange(10, dtype=np.int16)
            whole[:] = [profile_flags.get(name, {}).get(k, 0) for k in range(len(casts))]
            column = 1 if key == "S" else 2
            values = [f(z) for c in casts for z in c[0][:c[column]]]
            v[:] = values + [f(0.0)] * (len(v) - len(values))  # past depth's levels in a faulty file
        for name, key, column in (("z", "z", 0), ("Temperature", "T", 2), ("Salinity", "S", 1)):
            flag = ds.createVariable(f"{name}_WODflag", "i2", (f"{name}_obs",))
            flag.flag_values = np.arange(10, dtype=np.int16)
            flag.flag_meanings = WOD_FLAG_MEANINGS
            n = lambda c: len(c[0]) if column == 0 else c[column]  # noqa: E731
            flag[:] = [c[3].get(key, {}).get(k, 0) for c in casts for k in range(n(c))][:len(flag)]


@pytest.mark.parametrize("args,flagged,empty", [
    ((), "6 levels flagged", "3 empty"),          # and cast 2 without its salinity
    (("--qc", "0,2"), "2 levels flagged", "2 empty"),
    (("--no-qc",), None, "2 empty"),
])
def test_wod_casts_are_the_independent_computations_bits(netcdf_build, tmp_path, args, flagged, empty):
    write_wod(tmp_path / "wod.nc")
    done = run_batch(netcdf_build, tmp_path, *args, "wod.nc")
    assert done.returncode == 0, done.stderr
    summary = done.stderr.decode()
    assert "5 casts" in summary and empty in summary, summary
    assert (flagged in summary) if flagged else "flagged" not in summary, summary
    assert check_netcdf.main([str(tmp_path / "wod.nc"), str(tmp_path / "wod.out.nc"), *args]) == 0
    with netCDF4.Dataset(tmp_path / "wod.out.nc") as ds:
        d = ds.variables["geopotential_anomaly"]
        assert d.dimensions == ("z_obs",)
        assert "time lat lon z" == d.coordinates
        assert list(ds.variables["wod_unique_cast"][:]) == list(18000000 + np.arange(5))
        assert ds.variables["lat"].units == "degrees_north" and ds.variables["lat"].dimensions == ("casts",)
        assert ds.variables["time"].units == "days since 1770-01-01 00:00:00"
        assert ds.variables["z_row_size"].sample_dimension == "z_obs"
        assert "Salinity_row_size" not in ds.variables
        assert "ancillary_variables" not in ds.variables["z"].ncattrs()  # its flags are not carried
        # the cast without salinity is computed as empty, the next one from its own levels unless
        # its salinity's profile is flagged
        assert np.ma.getmaskarray(d[5:8]).all()
        assert np.ma.getmaskarray(d[8:11]).all() == (args == ())


def test_wod_row_size_longer_than_depths_is_refused_by_cast(netcdf_build, tmp_path):
    casts = [WOD_CASTS[0], ([0.0, 20.0], 3, 2, {})]
    write_wod(tmp_path / "wod.nc", casts)
    done = run_batch(netcdf_build, tmp_path, "wod.nc")
    assert done.returncode == 1
    assert (b"the cast at casts 1: row size Salinity_row_size counts 3 levels where z_row_size counts 2"
            in done.stderr), done.stderr
    assert not (tmp_path / "wod.out.nc").exists()


# Time series of profiles and trajectories of profiles (CF 1.10 chapter 9 and appendix H): two
# stations or trajectories of three profiles, each profile's depths its own.
INSTANCES, PROFILES = 2, 3
LEVELS = [[0.0, 10.0, 50.0, 200.0], [0.0, 25.0, 100.0], [5.0, 30.0, 300.0, 800.0],
          [0.0, 50.0], [0.0, 10.0, 20.0, 500.0], [0.0, 100.0, 1000.0]]


def write_instances(ds, feature):
    """The stations or trajectories: their identities, and the positions and times of the profiles
    (a station's position is its own, a trajectory's each profile's)."""
    ds.featureType = feature
    name = "station" if feature == "timeSeriesProfile" else "trajectory"
    ds.createDimension(name, INSTANCES)
    ids = ds.createVariable(name, "i4", (name,))
    ids.cf_role = "timeseries_id" if name == "station" else "trajectory_id"
    ids[:] = [41, 42]
    return name


def write_positions(ds, instance, profiles):
    """The positions over `instance` (a station's) or over `profiles` (a trajectory's, each
    profile's), and the profiles' times over `profiles`."""
    place = (instance,) if instance == "station" else profiles
    for key, standard, units, over in (("lat", "latitude", "degrees_north", place),
                                       ("lon", "longitude", "degrees_east", place),
                                       ("time", "time", "days since 2020-01-01", profiles)):
        v = ds.createVariable(key, "f8", over)
        v.standard_name, v.units = standard, units
        v[:] = np.arange(len(v[:].ravel()), dtype=float).reshape(v.shape) + (10.0 if key == "lat" else 0.5)


def write_multidimensional(path, feature, orthogonal):
    """The orthogonal form (one altitude z(z) for every profile, positive up) or the incomplete one
    (depth z over the data's dimensions, missing past each profile's levels)."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        instance = write_instances(ds, feature)
        ds.createDimension("profile", PROFILES)
        ds.createDimension("z", 4)
        dims = (instance, "profile", "z")
        write_positions(ds, instance, (instance, "profile"))
        if orthogonal:
            z = ds.createVariable("z", "f8", ("z",))
            z.standard_name, z.units, z.positive, z.axis = "altitude", "m", "up", "Z"
            z[:] = [-0.0, -10.0, -100.0, -1000.0]
            depths = np.broadcast_to([0.0, 10.0, 100.0, 1000.0], (INSTANCES, PROFILES, 4))
        else:
            depths = np.full((INSTANCES, PROFILES, 4), np.nan)
            for k, levels in enumerate(LEVELS):
                depths[k // PROFILES, k % PROFILES, :len(levels)] = levels
            z = ds.createVariable("z", "f8", dims, fill_value=-9999.0)
            z.standard_name, z.units, z.positive = "depth", "m", "down"
            z[:] = np.where(np.isnan(depths), -9999.0, depths)
        for name, standard, f, shift in (("S", "sea_water_practical_salinity", salinity, 0.01),
                                         ("T", "sea_water_temperature", temperature, 0.3)):
            v = ds.createVariable(name, "f8", dims, fill_value=-9999.0)
            v.standard_name, v.coordinates = standard, "time lat lon z"
            values = f(np.nan_to_num(depths)) + shift * np.arange(INSTANCES * PROFILES).reshape(INSTANCES, PROFILES, 1)
            v[:] = np.where(np.isnan(depths), -9999.0, values)


def write_ragged_instances(path, feature, indexed_obs=False):
    """The ragged form: the profiles contiguous along obs by row_size, each profile's station or
    trajectory by an index with instance_dimension; `indexed_obs` indexes the observations instead."""
    with netCDF4.Dataset(path, "w", format="NETCDF3_CLASSIC") as ds:
        instance = write_instances(ds, feature)
        ds.createDimension("profile", len(LEVELS))
        ds.createDimension("obs", sum(len(levels) for levels in LEVELS))
        write_positions(ds, instance, ("profile",))
        if indexed_obs:
            index = ds.createVariable(f"{instance}_index", "i4", ("obs",))
            index[:] = [k // PROFILES for k, levels in enumerate(LEVELS) for _ in levels]
        else:
            rows = ds.createVariable("row_size", "i4", ("profile",))
            rows.sample_dimension = "obs"
            rows[:] = [len(levels) for levels in LEVELS]
            index = ds.createVariable(f"{instance}_index", "i4", ("profile",))
            index[:] = [k // PROFILES for k in range(len(LEVELS))]
        index.instance_dimension = instance
        depths = [z for levels in LEVELS for z in levels]
        z = ds.createVariable("z", "f8", ("obs",))
        z.standard_name, z.units, z.positive = "depth", "m", "down"
        z[:] = depths
        for name, standard, f in (("S", "sea_water_practical_salinity", salinity),
                                  ("T", "sea_water_temperature", temperature)):
            v = ds.createVariable(name, "f8", ("obs",))
            v.standard_name, v.coordinates = standard, "time lat lon z"
            v[:] = f(depths)


@pytest.mark.parametrize("feature", ["timeSeriesProfile", "trajectoryProfile"])
@pytest.mark.parametrize("form,writer", [
    ("orthogonal", lambda p, f: write_multidimensional(p, f, orthogonal=True)),
    ("incomplete", lambda p, f: write_multidimensional(p, f, orthogonal=False)),
    ("ragged", write_ragged_instances),
])
def test_profiles_of_stations_and_trajectories_are_the_independent_computations_bits(
        netcdf_build, tmp_path, feature, form, writer):
    writer(tmp_path / "in.nc", feature)
    done = run_batch(netcdf_build, tmp_path, "in.nc")
    assert done.returncode == 0, done.stderr
    assert b"6 casts" in done.stderr, done.stderr
    assert check_netcdf.main([str(tmp_path / "in.nc"), str(tmp_path / "in.out.nc")]) == 0
    instance = "station" if feature == "timeSeriesProfile" else "trajectory"
    with netCDF4.Dataset(tmp_path / "in.out.nc") as ds:
        assert list(ds.variables[instance][:]) == [41, 42]  # the instances' identities, carried
        assert ds.variables["lat"].units == "degrees_north"
        if form == "ragged":
            index = ds.variables[f"{instance}_index"]
            assert index.instance_dimension == instance and list(index[:]) == [0, 0, 0, 1, 1, 1]


@pytest.mark.parametrize("feature", ["timeSeriesProfile", "trajectoryProfile"])
def test_an_index_of_the_observations_is_refused_by_its_form(netcdf_build, tmp_path, feature):
    write_ragged_instances(tmp_path / "in.nc", feature, indexed_obs=True)
    done = run_batch(netcdf_build, tmp_path, "in.nc")
    instance = "station" if feature == "timeSeriesProfile" else "trajectory"
    assert done.returncode == 1
    assert (f"an indexed ragged array ({instance}_index:instance_dimension along obs) is not read: pycnova reads "
            "profiles, time series of profiles and trajectories of profiles as orthogonal or incomplete "
            "multidimensional arrays and as contiguous ragged arrays (a row size with sample_dimension)"
            ).encode() in done.stderr, done.stderr
    assert not (tmp_path / "in.out.nc").exists()

// A cruise as one CF collection of profiles: the stations along a dimension "profile", their levels
// one station after another along "obs" (a contiguous ragged array, row_size counting each one's),
// each station's name, label, position, time and position source, the levels' depth, salinity and
// temperature as read and the computed quantities under the names and attributes of every NetCDF
// result. It is written under a temporary name and renamed whole, as every NetCDF result is.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

#include "batch/netcdf/file.hpp"
#include "batch/netcdf/netcdf.hpp"
#include "batch/netcdf/result.hpp"
#include "batch/options.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/run/messages.hpp"
#include "pycnova/cf_names.hpp"

namespace batch {

namespace {

using nc::check;
using nc::put_text;

static_assert(std::tuple_size_v<decltype(CruiseProfile::quantities)> == nc::QUANTITIES);

constexpr const char* TIME_UNITS = "seconds since 1970-01-01 00:00:00";
constexpr const char* COORDINATES = "time lat lon depth";

// "YYYY-MM-DDTHH:MM:SS" as seconds since 1970-01-01 00:00:00 on the proleptic Gregorian calendar.
std::optional<double> seconds_of(std::string_view iso) {
    if (iso.size() != 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' ||
        iso[16] != ':')
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t n, int& out) {
        const auto [end, error] = std::from_chars(iso.data() + at, iso.data() + at + n, out);
        return error == std::errc{} && end == iso.data() + at + n;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) ||
        !number(14, 2, mi) || !number(17, 2, s))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(y),
                                           std::chrono::month(static_cast<unsigned>(mo)),
                                           std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok()) return std::nullopt;
    const long long days = std::chrono::sys_days(date).time_since_epoch().count();
    return static_cast<double>(days * 86400 + h * 3600LL + mi * 60LL + s);
}

int define(int ncid, const char* name, nc_type type, std::initializer_list<int> dims) {
    int id = -1;
    check(nc_def_var(ncid, name, type, static_cast<int>(dims.size()), std::data(dims), &id),
          std::string("variable ") + name);
    return id;
}

void put_fill(int ncid, int id) {
    const double fill = nc::RESULT_FILL;
    check(nc_put_att_double(ncid, id, "_FillValue", NC_DOUBLE, 1, &fill), "_FillValue");
}

// What a double variable says of itself.
struct Described {
    std::string_view units;
    std::string_view standard_name;
    std::string_view long_name;
};

// A double variable with its units, names and fill value.
int define_number(int ncid, const char* name, std::initializer_list<int> dims, const Described& d) {
    const int id = define(ncid, name, NC_DOUBLE, dims);
    put_text(ncid, id, "units", d.units);
    put_text(ncid, id, "standard_name", d.standard_name);
    put_text(ncid, id, "long_name", d.long_name);
    put_fill(ncid, id);
    return id;
}

// An input as read, under the core's names and words.
int define_input(int ncid, const pycnova::CfVariable& input, int obs) {
    const std::string name(input.name);
    return define_number(ncid, name.c_str(), {obs}, {input.units, input.standard_name, input.long_name});
}

// A text of each station, as a character variable over the stations and its own length.
struct TextVariable {
    int id;
    std::size_t length;
    std::string CruiseProfile::*field;
};

// The names' longest length, at least 1 (a dimension of length 0 would be unlimited).
std::size_t text_length(std::span<const CruiseProfile> profiles, std::string CruiseProfile::*field) {
    std::size_t n = 1;
    for (const CruiseProfile& p : profiles) n = std::max(n, (p.*field).size());
    return n;
}

void write_file(const Options& options, const std::filesystem::path& temporary,
                std::span<const CruiseProfile> profiles) {
    nc::File out;
    check(
        nc_create(shown(std::filesystem::absolute(temporary)).c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &out.id),
        "cannot be created");
    const int ncid = out.id;
    int old_fill = 0;
    check(nc_set_fill(ncid, NC_NOFILL, &old_fill), "the result");
    std::size_t levels = 0;
    for (const CruiseProfile& p : profiles) levels += p.z.size();

    // 1. The dimensions, and the stations' texts over them.
    int profile = -1, obs = -1;
    check(nc_def_dim(ncid, "profile", profiles.size(), &profile), "dimension profile");
    check(nc_def_dim(ncid, "obs", levels, &obs), "dimension obs");
    const struct {
        const char *variable, *length, *long_name, *cf_role;
        std::string CruiseProfile::*field;
    } TEXTS[] = {
        {"station_name", "name_strlen", "station: the stem of its file's name", "profile_id",
         &CruiseProfile::name},
        {"station_label", "label_strlen", "station label of the file's header, empty where none", "",
         &CruiseProfile::label},
        {"position_source", "source_strlen", "where the station's position was found", "",
         &CruiseProfile::position_source},
    };
    std::vector<TextVariable> texts;
    for (const auto& t : TEXTS) {
        TextVariable v{-1, text_length(profiles, t.field), t.field};
        int dim = -1;
        check(nc_def_dim(ncid, t.length, v.length, &dim), std::string("dimension ") + t.length);
        v.id = define(ncid, t.variable, NC_CHAR, {profile, dim});
        put_text(ncid, v.id, "cf_role", t.cf_role);
        put_text(ncid, v.id, "long_name", t.long_name);
        texts.push_back(v);
    }

    // 2. The stations.
    const auto& [latitude, longitude] = pycnova::CF_POSITIONS;
    const int lat = define_number(ncid, "lat", {profile},
                                  {latitude.units, latitude.standard_name, "latitude of the station"});
    const int lon = define_number(ncid, "lon", {profile},
                                  {longitude.units, longitude.standard_name, "longitude of the station"});
    const int time = define_number(ncid, "time", {profile},
                                   {TIME_UNITS, pycnova::CF_TIME_STANDARD_NAME, "start time of the cast"});
    put_text(ncid, time, "calendar", "proleptic_gregorian");
    const int row_size = define(ncid, "row_size", NC_INT, {profile});
    put_text(ncid, row_size, "long_name", "number of levels of each station");
    put_text(ncid, row_size, "sample_dimension", "obs");

    // 3. The levels: as read, then the quantities.
    const auto& [depth_input, salinity_input, temperature_input] = pycnova::CF_INPUTS;
    const int depth = define_input(ncid, depth_input, obs);
    put_text(ncid, depth, "positive", "down");
    put_text(ncid, depth, "axis", "Z");
    const int salinity = define_input(ncid, salinity_input, obs);
    put_text(ncid, salinity, "coordinates", COORDINATES);
    const int temperature = define_input(ncid, temperature_input, obs);
    put_text(ncid, temperature, "coordinates", COORDINATES);
    int quantities[nc::QUANTITIES] = {-1, -1, -1, -1, -1};
    nc::define_quantities(ncid, {obs}, COORDINATES, options, quantities);
    put_text(ncid, NC_GLOBAL, "featureType", "profile");
    nc::put_run_attributes(ncid, options, {});
    check(nc_enddef(ncid), "the result");

    // 4. The values, a station at a time; a missing value as the fill value.
    std::vector<double> values;
    const auto put_levels = [&](int id, std::size_t first, const std::vector<double>& x) {
        if (x.empty()) return;
        values.resize(x.size());
        std::transform(x.begin(), x.end(), values.begin(),
                       [](double v) { return std::isnan(v) ? nc::RESULT_FILL : v; });
        const std::size_t count = x.size();
        check(nc_put_vara_double(ncid, id, &first, &count, values.data()), "writing the result");
    };
    std::size_t first = 0;
    for (std::size_t k = 0; k < profiles.size(); ++k) {
        const CruiseProfile& p = profiles[k];
        for (const TextVariable& v : texts) {
            std::string padded = p.*v.field;
            padded.resize(v.length, '\0');
            const std::size_t start[2] = {k, 0}, count[2] = {1, v.length};
            check(nc_put_vara_text(ncid, v.id, start, count, padded.data()), "writing the result");
        }
        const double y = p.position ? p.position->lat : nc::RESULT_FILL;
        const double x = p.position ? p.position->lon : nc::RESULT_FILL;
        const double t = seconds_of(p.start_iso).value_or(nc::RESULT_FILL);
        const int n = static_cast<int>(p.z.size());
        check(nc_put_var1_double(ncid, lat, &k, &y), "writing the result");
        check(nc_put_var1_double(ncid, lon, &k, &x), "writing the result");
        check(nc_put_var1_double(ncid, time, &k, &t), "writing the result");
        check(nc_put_var1_int(ncid, row_size, &k, &n), "writing the result");
        put_levels(depth, first, p.z);
        put_levels(salinity, first, p.s);
        put_levels(temperature, first, p.t);
        for (std::size_t q = 0; q < nc::QUANTITIES; ++q) put_levels(quantities[q], first, p.quantities[q]);
        first += p.z.size();
    }
    out.id = -1;
    check(nc_close(ncid), "writing the result");
}

}  // namespace

Failure write_cruise_netcdf(const Options& options, const std::filesystem::path& path,
                            std::span<const CruiseProfile> profiles) {
    const std::filesystem::path temporary = temporary_name(path);
    Failure failed;
    try {
        write_file(options, temporary, profiles);
        std::error_code error;
        std::filesystem::rename(temporary, path, error);
        if (error) failed = os_failure(SOME_FAILED, "not written", error);
    } catch (const nc::FileError& e) {
        failed = run_failure(e.what());
    }
    if (failed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return failed;
}

}  // namespace batch

// A cruise of .cnv files. Each file NAME.cnv gives NAME.out.csv beside it (or under --output-dir: a
// file named as an argument directly there, a file of a directory argument under the directory's
// name): depth, salinity and temperature as read and the five quantities, a missing value NaN. With
// --velocities the stations make a section in the order of the command line, the files of a
// directory argument by their start time (those without one after those with one), then by name;
// velocities.csv and stations.csv are written beside the first station's result.
#include "batch/run/cruise.hpp"
#include "batch/inputs/naming.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <system_error>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/source.hpp"
#include "batch/inputs/table_rows.hpp"
#include "batch/netcdf/netcdf.hpp"
#include "batch/options.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/outputs/velocities.hpp"
#include "batch/run/messages.hpp"
#include "platform/platform.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/cf_inputs.hpp"
#include "pycnova/cf_names.hpp"
#include "pycnova/cnv.hpp"
#include "pycnova/csv.hpp"
#include "pycnova/echo.hpp"
#include "pycnova/geostrophic.hpp"
#include "pycnova/lines.hpp"
#include "pycnova/place.hpp"
#include "pycnova/profile.hpp"
#include "pycnova/shortest_decimal.hpp"

using pycnova::append_echoed;
using pycnova::echoed;
using pycnova::lower_case;

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view SECTION_HEADER =
    "first,second,first_station,second_station,first_lat,first_lon,second_lat,second_lon,mid_lat,mid_lon,"
    "distance,along,depth,velocity,geopotential_first,geopotential_second\n";
constexpr std::string_view STATIONS_HEADER =
    "file,station,lat,lon,position_source,start_time,levels,left_out\n";
constexpr const char* POSITION_RULE =
    "cannot be read as a position (a latitude within 90 degrees, a longitude within 180 degrees E or W, "
    "minutes under 60)";
// A section's velocities go to their file in blocks of about this size, each of whole rows.
constexpr std::size_t SECTION_BLOCK_BYTES = std::size_t{1} << 20;
constexpr std::size_t SECTION_BLOCK_ROWS = 4096;

using PositionTable = std::map<std::string, PositionRow>;  // Cruise::positions

}  // namespace

Failure read_position_rows(pycnova::TextLines& lines, const std::string& named,
                           std::map<std::string, PositionRow>& table) {
    std::vector<csv::Field> fields;
    std::string scratch[3];
    std::string_view row;
    while (lines.get(row)) {
        const std::int64_t k = lines.number();
        if (is_blank_row(row)) continue;
        const std::string where = named + ": " + pycnova::place_text(k);
        if (csv::split_fields(row, fields).fault != 0 || fields.size() != 3)
            return refusal(where + ": not a row of three fields file,lat,lon");
        const std::string_view file = csv::field_value(fields[0].raw, scratch[0]);
        const std::string_view lat = csv::field_value(fields[1].raw, scratch[1]);
        const std::string_view lon = csv::field_value(fields[2].raw, scratch[2]);
        if (k == 1 && lower_case(file) == "file" && lower_case(lat) == "lat") continue;
        const std::optional<double> y = pycnova::parse_coordinate(lat, true);
        const std::optional<double> x = pycnova::parse_coordinate(lon, false);
        if (!y || !x) {
            std::string line = where + ": not a latitude and a longitude, ";
            pycnova::append_token(line, row);
            return refusal(std::move(line));
        }
        const auto [it, added] =
            table.try_emplace(std::string(file), PositionRow{{*y, *x}, static_cast<std::size_t>(k)});
        if (!added)
            return refusal(named + ": lines " + std::to_string(it->second.line) + " and " +
                           std::to_string(k) + " both give the position of " +
                           echoed(file, pycnova::ECHO_LIMIT));
    }
    if (const pycnova::Error fault = lines.fault(); fault.number == pycnova::catalogue::LINE_TOO_LONG)
        return refusal(named + ": " + pycnova::place_text(fault.line) + ": longer than " +
                       std::to_string(CAST_LINE_LIMIT) + " bytes");
    return {};
}

namespace {

// --position FILE: read through the platform as a cast file is, a line at a time and no line longer
// than a cast file's (read_position_rows).
Failure read_positions(const std::string& path, PositionTable& table) {
    const std::string named = "--position " + shown(path);
    SourceReader reader{};
    if (const int code = platform::open_source(fs::path(path).native(), reader.source))
        return os_failure(USAGE_ERROR, named + ": cannot be read", code);
    pycnova::TextLines lines(reader.stream(), CAST_LINE_LIMIT);
    Failure failure = read_position_rows(lines, named, table);
    (void)platform::close_file(reader.source.handle);
    if (!failure && lines.fault()) return os_failure(USAGE_ERROR, named + ": cannot be read", reader.os_code);
    return failure;
}

const PositionRow* position_row(const PositionTable& positions, const CruiseStation& station) {
    auto it = positions.find(path_text(station.input));
    if (it == positions.end()) it = positions.find(path_text(station.input.filename()));
    return it == positions.end() ? nullptr : &it->second;
}

// Refuses a position file whose rows give one station two positions: one by its path as named,
// another by its file's name.
Failure check_positions(const std::string& path, const PositionTable& positions,
                        const std::vector<CruiseStation>& stations) {
    for (const CruiseStation& s : stations) {
        const auto named = positions.find(path_text(s.input));
        const auto base = positions.find(path_text(s.input.filename()));
        if (named != positions.end() && base != positions.end() && named != base) {
            const auto [first, second] = std::minmax(named->second.line, base->second.line);
            return refusal("--position " + shown(path) + ": lines " + std::to_string(first) + " and " +
                           std::to_string(second) + " both give the position of " + shown(s.input));
        }
    }
    return {};
}

// The failure of a station by its fault, with what the user can do about it.
Failure read_failure(const CruiseStation& station, const pycnova::Error& error) {
    std::string line = shown(station.input);
    if (error.line > 0 || error.column > 0) {
        line += ": ";
        pycnova::append_place(line, error.line, error.column);
    }
    line += ": ";
    line += error.text;
    if (!error.detail.empty()) line += " (" + error.detail + ")";
    if (!error.token.empty()) {
        line += ", ";
        pycnova::append_token(line, error.token);
    }
    if (error.number == pycnova::catalogue::CNV_NO_DEPTH)
        line += "; choose a depth column with --column depth=NAME";
    if (error.number == pycnova::catalogue::CNV_NO_COLUMN)
        line += "; choose columns with --column depth=NAME,salinity=NAME,temperature=NAME";
    if (error.number == pycnova::catalogue::CNV_DEPTH_NOT_INCREASING)
        line += "; --downcast keeps the way down of a raw cast";
    return run_failure(std::move(line));
}

std::string coordinate_text(double x) {
    std::string text;
    pycnova::append_shortest(text, x);
    return text;
}

// Reads, computes and writes one station.
void read_station(const Options& options, const PositionTable& positions, CruiseStation& station) {
    SourceReader reader{};
    if (const int code = platform::open_source(station.input.native(), reader.source)) {
        station.messages +=
            failure_line(shown(station.input), IoFailure{pycnova::catalogue::OPEN_FAILURE, code});
        return;
    }
    pycnova::CnvOptions read_options;
    read_options.columns = {options.columns.depth, options.columns.salinity, options.columns.temperature};
    read_options.downcast = options.downcast;
    read_options.range_check = options.range_check;
    read_options.qc = options.qc;
    read_options.accepted_flags = options.accepted_flags;
    pycnova::CnvCast read = pycnova::read_cnv(reader.stream(), CAST_LINE_LIMIT, read_options);
    (void)platform::close_file(reader.source.handle);
    if (reader.interrupted) return;  // the run is stopping
    if (reader.os_code != 0) {
        station.messages +=
            failure_line(shown(station.input), IoFailure{pycnova::catalogue::READ_ERROR, reader.os_code});
        return;
    }
    if (read.error) {
        station.messages += failure_line(read_failure(station, read.error));
        return;
    }
    station.label = read.file.station;
    station.start_time = read.file.start_time;
    station.start_iso = read.file.start_iso;
    station.position = read.file.position;
    station.source = read.file.position_source;
    station.position_problem = read.file.position_problem;
    if (read.file.label_line > 0)
        station.reading += ": column labels on line " + std::to_string(read.file.label_line) + " passed over";
    if (read.file.nvalues && *read.file.nvalues != read.file.lines.size())
        station.reading += ": " + std::to_string(read.file.lines.size()) +
                           " data lines read where nvalues = " + std::to_string(*read.file.nvalues);
    if (!station.position)
        if (const PositionRow* row = position_row(positions, station)) {
            station.position = row->position;
            station.source = pycnova::PositionSource::supplied;
        }
    station.left_out = read.left_out;
    station.out_of_range = read.out_of_range;
    station.flagged = read.flagged;

    // The profile over every level, a level with a missing value left out of it.
    const pycnova::Cast& c = read.cast;
    const std::size_t n = c.z.size();
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n), d(n);
    pycnova::ProfileOptions profile;
    profile.nan_is_missing = true;
    profile.reference_depth = options.profile.reference_depth;
    profile.reference_pressure = options.profile.reference_pressure;
    station.status =
        pycnova::compute_profile_with({c.z, c.s, c.t}, {rho, pres, rhoo, delta, d}, profile).number;
    std::string text = pycnova::csv_names(pycnova::CF_INPUTS);
    text += ',';
    text += pycnova::csv_names(pycnova::CF_QUANTITIES);
    text += '\n';
    text.reserve(n * 120);
    for (std::size_t k = 0; k < n; ++k) {
        bool first = true;
        for (const double x : {c.z[k], c.s[k], c.t[k], rho[k], pres[k], rhoo[k], delta[k], d[k]}) {
            if (!first) text += ',';
            first = false;
            pycnova::append_shortest(text, x);
        }
        text += '\n';
    }
    // The station of the section: its valid levels down to the reference level (the last valid one
    // when none is chosen), as a table's stations are. A reference between levels is no level.
    const pycnova::ProfileInput in{c.z, c.s, c.t};
    const std::size_t last = pycnova::reference_level(in, profile);
    station.off_reference = last == pycnova::NO_LEVEL && station.status != pycnova::catalogue::EMPTY &&
                            (profile.reference_depth || profile.reference_pressure);
    for (std::size_t k = 0; k < n && last != pycnova::NO_LEVEL && k <= last; ++k) {
        if (!pycnova::valid_level(in, k, profile)) continue;
        station.z.push_back(c.z[k]);
        station.s.push_back(c.s[k]);
        station.t.push_back(c.t[k]);
    }
    if (const IoFailure failure = write_whole_file(station.result, text)) {
        if (is_lasting(failure))
            station.lasting = failure;  // the run stops with it, named once
        else
            station.messages += failure_line(shown(station.input) + " -> " + shown(station.result), failure);
        return;
    }
    station.levels = n;
    station.computed = true;
    if (!options.netcdf.empty()) {
        station.read = std::move(read.cast);
        station.quantities = {std::move(rho), std::move(pres), std::move(rhoo), std::move(delta),
                              std::move(d)};
    }
    if (options.downcast && station.left_out > 0)
        station.messages +=
            note_line(shown(station.input) + ": --downcast left out " + std::to_string(station.left_out) +
                      " of " + std::to_string(n + station.left_out) + " levels");
    if (read.above_surface > 0)
        station.messages +=
            note_line(shown(station.input) + ": " + pycnova::cf_above_surface_text(read.above_surface));
    // A header position line that cannot be read is named; a section that needs the position names
    // it in its failure instead.
    if (!station.position_problem.empty() && (station.position || !options.velocities)) {
        std::string line = shown(station.input) + ": ";
        append_echoed(line, station.position_problem, pycnova::ECHO_LIMIT);
        station.messages += note_line(line + " " + POSITION_RULE + " and is left out");
    }
    if (options.verbose) {
        std::string line = shown(station.input);
        if (!station.label.empty()) {
            line += ": station ";
            append_echoed(line, station.label, pycnova::ECHO_LIMIT);
        }
        if (station.position)
            line += ": position " + coordinate_text(station.position->lat) + ", " +
                    coordinate_text(station.position->lon) + " from the " +
                    std::string(pycnova::position_source_text(station.source));
        else
            line += ": no position";
        station.messages += note_line(line + station.reading);
    }
}

// One station, whose failure out of memory is its own: its result is not written, and the run goes
// on with the others.
void compute_one(const Options& options, const PositionTable& positions, CruiseStation& station) {
    try {
        read_station(options, positions, station);
    } catch (const std::bad_alloc&) {  // nothing that needs memory here: the station is named later
        CruiseStation failed;
        failed.input = std::move(station.input);
        failed.result = std::move(station.result);
        failed.argument = station.argument;
        failed.name = std::move(station.name);
        station = std::move(failed);
        station.out_of_memory = true;
    }
}

// Whether a station has levels for the section: computed, and with a level at the reference if one
// is chosen (a station without a position is named apart).
bool in_section(const CruiseStation& s) { return s.computed && !s.off_reference; }

// A station's name in the section: its file's stem.
void append_station_fields(std::string& text, const CruiseStation& s) {
    append_csv_text(text, s.name);
    text += ',';
    append_csv_text(text, s.label);
}

// A pair's own fields in the section: both names, both labels and both positions.
std::string pair_lead(const CruiseStation& a, const CruiseStation& b) {
    std::string lead;
    append_csv_text(lead, a.name);
    lead += ',';
    append_csv_text(lead, b.name);
    lead += ',';
    append_csv_text(lead, a.label);
    lead += ',';
    append_csv_text(lead, b.label);
    for (const double x : {a.position->lat, a.position->lon, b.position->lat, b.position->lon}) {
        lead += ',';
        pycnova::append_shortest(lead, x);
    }
    return lead;
}

// The section over the stations in order: velocities.csv and stations.csv.
void write_section(const Options& options, std::vector<CruiseStation>& stations, Totals& totals) {
    const auto fail = [&](const std::string& line) {
        (void)platform::write_stream(platform::Stream::error, failure_line(run_failure(line)));
        ++totals.failed;
    };
    std::string listing(STATIONS_HEADER);
    for (const CruiseStation& s : stations) {
        append_station_fields(listing, s);
        for (const std::optional<double> x : {s.position ? std::optional(s.position->lat) : std::nullopt,
                                              s.position ? std::optional(s.position->lon) : std::nullopt}) {
            listing += ',';
            if (x) pycnova::append_shortest(listing, *x);
        }
        listing += ',';
        listing += pycnova::position_source_text(s.source);
        listing += ',';
        append_csv_text(listing, s.start_time);
        listing += ',' + std::to_string(s.levels) + ',' + std::to_string(s.left_out) + '\n';
        if (s.computed && !s.position) {
            std::string why = shown(s.input) + ": no position for the section";
            if (!s.position_problem.empty()) {
                why += " (";
                append_echoed(why, s.position_problem, pycnova::ECHO_LIMIT);
                why += " cannot be read)";
            }
            fail(why +
                 "; give one in the header (NMEA or ** Latitude:/Longitude: lines) or with --position FILE");
        }
        if (s.computed && s.off_reference)
            fail(shown(s.input) + ": no valid level at the reference " +
                 (options.profile.reference_depth ? "depth" : "pressure") + " for the section");
    }
    if (stations.size() < 2) {
        fail(std::string(pycnova::error_text(pycnova::catalogue::TOO_FEW_STATIONS)));
        return;
    }
    // The velocities are written as each pair is computed, a block of rows at a time.
    const fs::path home = stations.front().result.parent_path();
    ResultFile velocities;
    IoFailure written = open_result(velocities, home / fs::path(SECTION_VELOCITIES_NAME));
    std::string block(SECTION_HEADER);
    const auto put_block = [&](bool last) {
        if (!last && block.size() < SECTION_BLOCK_BYTES) return;
        if (!written) written = append_result(velocities, block);
        block.clear();
    };
    pycnova::SectionDistance walk;
    for (std::size_t k = 0; k + 1 < stations.size(); ++k) {
        const CruiseStation& a = stations[k];
        const CruiseStation& b = stations[k + 1];
        if (!in_section(a) || !in_section(b) || !a.position || !b.position) continue;  // named above
        const pycnova::Station first{*a.position, {a.z, a.s, a.t}};
        const pycnova::Station second{*b.position, {b.z, b.s, b.t}};
        const pycnova::PairVelocity p =
            options.grid ? pycnova::geostrophic_velocity_on_grid(first, second, *options.grid)
                         : pycnova::geostrophic_velocity(first, second);
        if (p.error) {
            std::string why = "stations " + echoed(a.name, pycnova::ECHO_LIMIT) + " and " +
                              echoed(b.name, pycnova::ECHO_LIMIT) + ": " + std::string(p.error.text);
            if (p.error.number == pycnova::catalogue::NO_COMMON_LEVEL)
                why += no_common_level_hint(options.grid.has_value());
            fail(why);
            continue;
        }
        const std::string lead = pair_lead(a, b);
        const double along = walk.next(p.distance);
        for (std::size_t row = 0; row < p.z.size(); row += SECTION_BLOCK_ROWS) {
            append_pair_rows(block, lead, p, along, row, std::min(row + SECTION_BLOCK_ROWS, p.z.size()));
            put_block(false);
        }
    }
    put_block(true);
    if (!written) written = finish_result(velocities);
    // A failure every later result meets too is the one line, and the run stops with it.
    totals.stopped = is_lasting(written);
    const IoFailure listed =
        totals.stopped ? IoFailure{} : write_whole_file(home / fs::path(SECTION_STATIONS_NAME), listing);
    totals.stopped = totals.stopped || is_lasting(listed);
    for (const auto& [name, failure] :
         {std::pair{SECTION_VELOCITIES_NAME, written}, std::pair{SECTION_STATIONS_NAME, listed}})
        if (failure) {
            (void)platform::write_stream(
                platform::Stream::error,
                failure_line("the section -> " + shown(home / fs::path(name)), failure));
            ++totals.failed;
        }
}

// --netcdf: the stations read, in order, as one NetCDF collection of profiles.
void write_collection(const Options& options, std::vector<CruiseStation>& stations, Totals& totals) {
    std::vector<CruiseProfile> profiles;
    for (CruiseStation& s : stations) {
        if (!s.computed) continue;  // named already
        profiles.push_back({s.name, s.label, std::string(pycnova::position_source_text(s.source)),
                            s.start_iso, s.position, std::move(s.read.z), std::move(s.read.s),
                            std::move(s.read.t), std::move(s.quantities)});
    }
    if (Failure failed = write_cruise_netcdf(options, options.netcdf, profiles)) {
        failed.message = echoed(failed.message);  // it may quote names from the stations
        (void)platform::write_stream(
            platform::Stream::error,
            failure_line(failure_at("the cruise -> " + shown(fs::path(options.netcdf)), std::move(failed))));
        ++totals.failed;
    }
}

}  // namespace

Failure plan_cruise(const Options& options, const Inputs& inputs, Cruise& cruise) {
    std::vector<CruiseStation>& stations = cruise.stations;
    stations.reserve(inputs.stations.size());
    for (const Station& found : inputs.stations) {
        CruiseStation s;
        s.input = found.input;
        s.result = found.result;
        s.name = path_text(found.input.stem());
        s.argument = found.argument;
        stations.push_back(std::move(s));
    }
    PositionTable& positions = cruise.positions;
    if (!options.position_file.empty()) {
        if (Failure refused = read_positions(options.position_file, positions)) return refused;
        if (Failure refused = check_positions(options.position_file, positions, stations)) return refused;
    }
    return {};
}

void compute_station(const Options& options, Cruise& cruise, std::size_t i) {
    compute_one(options, cruise.positions, cruise.stations[i]);
}

void finish_cruise(const Options& options, Cruise& plan, Totals& totals) {
    std::vector<CruiseStation>& stations = plan.stations;

    // 1. The stations of a directory by start time, then by name; the messages in that order.
    {
        std::vector<std::string> names;
        names.reserve(stations.size());
        for (const CruiseStation& s : stations) names.push_back(path_text(s.input.filename()));
        std::vector<pycnova::CruiseStationKey> keys;
        keys.reserve(stations.size());
        for (std::size_t k = 0; k < stations.size(); ++k)
            keys.push_back({stations[k].argument, stations[k].start_iso, names[k]});
        std::vector<CruiseStation> ordered;
        ordered.reserve(stations.size());
        for (const std::size_t k : pycnova::cruise_order(keys)) ordered.push_back(std::move(stations[k]));
        stations = std::move(ordered);
    }
    for (const CruiseStation& s : stations) {
        (void)platform::write_stream(
            platform::Stream::error,
            s.out_of_memory
                ? failure_line(shown(s.input), pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY))
                : s.messages);
        ++totals.casts;
        totals.levels += s.levels;
        totals.out_of_range += s.out_of_range;
        totals.flagged += s.flagged;
        if (!s.computed) ++totals.failed;
        if (s.computed && s.status == pycnova::catalogue::WITHOUT_REFERENCE) ++totals.without_reference;
        if (s.computed && s.status == 0) ++totals.with_reference;
        if (s.computed && s.status == pycnova::catalogue::EMPTY) ++totals.empty;
    }
    if (options.velocities) write_section(options, stations, totals);
    if (!options.netcdf.empty() && !totals.stopped) write_collection(options, stations, totals);
}

}  // namespace batch

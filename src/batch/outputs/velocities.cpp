// The velocities CSV of a table: positions from the lat and lon columns, pairs on the workers, the
// rows with the distance along the section at the commit.
#include "batch/outputs/velocities.hpp"

#include <cmath>

#include "batch/inputs/inputs.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/run/messages.hpp"
#include "pycnova/echo.hpp"
#include "pycnova/place.hpp"
#include "pycnova/shortest_decimal.hpp"

using pycnova::echoed;

namespace batch {

void append_csv_text(std::string& text, std::string_view id) {
    if (id.find_first_of(",\"\r\n") == std::string_view::npos) {
        text += id;
        return;
    }
    text += '"';
    for (const char c : id) {
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
}

void append_pair_rows(std::string& text, std::string_view lead, const pycnova::PairVelocity& p,
                      double along) {
    append_pair_rows(text, lead, p, along, 0, p.z.size());
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a range of rows, first then end
void append_pair_rows(std::string& text, std::string_view lead, const pycnova::PairVelocity& p, double along,
                      std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
        text += lead;
        for (const double x :
             {p.mid.lat, p.mid.lon, p.distance, along, p.z[k], p.v[k], p.d_first[k], p.d_second[k]}) {
            text += ',';
            pycnova::append_shortest(text, x);
        }
        text += '\n';
    }
}

namespace {

pycnova::Station station_of(const StationCast& c) { return {c.position, {c.z, c.s, c.t}, c.bottom}; }

// The velocity between two stations of a part, on its grid where it has one.
pycnova::PairVelocity pair_velocity(const SectionPart& part, const StationCast& first,
                                    const StationCast& second) {
    return part.grid
               ? pycnova::geostrophic_velocity_on_grid(station_of(first), station_of(second), *part.grid)
               : pycnova::geostrophic_velocity(station_of(first), station_of(second));
}

Failure pair_failure(const SectionPart& part, const StationCast& first, const StationCast& second,
                     const pycnova::Error& e) {
    std::string why = "casts " + echoed(first.id, pycnova::ECHO_LIMIT) + " and " +
                      echoed(second.id, pycnova::ECHO_LIMIT) + ": " + std::string(e.text);
    if (e.number == pycnova::catalogue::NO_COMMON_LEVEL) why += no_common_level_hint(part.grid.has_value());
    return run_failure(why);
}

}  // namespace

void add_station(SectionPart& part, std::string_view id, std::span<const std::string_view> rows,
                 std::span<const std::int64_t> lines, const Table& table, const pycnova::Station& levels,
                 std::vector<csv::Field>& fields) {
    if (part.broken) return;
    pycnova::Position position;
    std::string scratch;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // A row whose split was checked when its cast was computed: no fault is left to see.
        (void)csv::split_fields(rows[k], fields);
        const std::string where = cast_named(id) + ", " + pycnova::place_text(lines[k]) + ": ";
        double degrees[2] = {0.0, 0.0};
        const std::size_t columns[2] = {table.lat_column, table.lon_column};
        for (std::size_t c = 0; c < 2; ++c) {
            const std::string_view raw = fields[columns[c]].raw;
            if (csv::field_number(raw, degrees[c]) && std::isfinite(degrees[c])) continue;
            const std::string_view value = csv::field_value(raw, scratch);
            part.broken = run_failure(where + (c == 0 ? "lat" : "lon") +
                                      (value.empty() ? " is empty"
                                                     : " is \"" + echoed(value, pycnova::ECHO_LIMIT) +
                                                           "\", not a number of degrees"));
            return;
        }
        if (k > 0 && (degrees[0] != position.lat || degrees[1] != position.lon)) {
            part.broken = run_failure(where + "lat and lon are not the same numbers on every row");
            return;
        }
        position = {degrees[0], degrees[1]};
    }
    const pycnova::ProfileInput& c = levels.cast;
    part.stations.push_back({std::string(id),
                             position,
                             {c.z.begin(), c.z.end()},
                             {c.s.begin(), c.s.end()},
                             {c.t.begin(), c.t.end()},
                             levels.bottom});
}

void break_section(SectionPart& part, std::string_view id, std::string_view reason) {
    if (!part.broken) part.broken = run_failure(cast_named(id) + " " + std::string(reason));
}

void compute_pairs(SectionPart& part) {
    if (part.broken) return;
    for (std::size_t k = 0; k + 1 < part.stations.size(); ++k)
        part.pairs.push_back(pair_velocity(part, part.stations[k], part.stations[k + 1]));
}

std::string no_common_level_hint(bool grid) {
    return grid ? " on the grid" : "; --grid STEP computes the velocity on common depths";
}

IoFailure open_velocities(VelocityFile& v, const std::filesystem::path& path) {
    if (const IoFailure failure = open_result(v.file, path)) return failure;
    if (const IoFailure failure = append_result(v.file, VELOCITY_HEADER)) return failure;
    v.writing = true;
    return {};
}

Failure commit_section(VelocityFile& v, SectionPart& part) {
    if (part.broken) return part.broken;
    if (part.stations.empty()) return {};
    std::string text;
    const auto add = [&](const StationCast& first, const StationCast& second,
                         const pycnova::PairVelocity& p) -> Failure {
        if (p.error) return pair_failure(part, first, second, p.error);
        std::string lead;
        append_csv_text(lead, first.id);
        lead += ',';
        append_csv_text(lead, second.id);
        append_pair_rows(text, lead, p, v.walk.next(p.distance));
        return {};
    };
    if (v.have_last) {
        const pycnova::PairVelocity across = pair_velocity(part, v.last, part.stations.front());
        if (Failure failed = add(v.last, part.stations.front(), across)) return failed;
    }
    for (std::size_t k = 0; k < part.pairs.size(); ++k)
        if (Failure failed = add(part.stations[k], part.stations[k + 1], part.pairs[k])) return failed;
    if (IoFailure failure = append_result(v.file, text)) {
        v.failure = failure;
        return {};
    }
    v.stations += part.stations.size();
    v.last = std::move(part.stations.back());
    v.have_last = true;
    return {};
}

Failure cast_section_text(std::span<const StationCast> stations, const std::optional<double>& grid,
                          std::string& text) {
    if (stations.size() < 2)
        return run_failure(std::string(pycnova::error_text(pycnova::catalogue::TOO_FEW_STATIONS)));
    text = VELOCITY_HEADER;
    const SectionPart on{grid, {}, {}, {}};  // the pairs' grid alone
    pycnova::SectionDistance walk;
    for (std::size_t k = 0; k + 1 < stations.size(); ++k) {
        const StationCast &first = stations[k], &second = stations[k + 1];
        const pycnova::PairVelocity p = pair_velocity(on, first, second);
        if (p.error) return pair_failure(on, first, second, p.error);
        std::string lead = first.id + "," + second.id;
        append_pair_rows(text, lead, p, walk.next(p.distance));
    }
    return {};
}

Failure section_complete(const VelocityFile& v) {
    if (v.stations < 2)
        return run_failure(std::string(pycnova::error_text(pycnova::catalogue::TOO_FEW_STATIONS)));
    return {};
}

}  // namespace batch

// The header of a table, and numbers in and out.
#include "batch/inputs/table_rows.hpp"

#include <new>
#include <string>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "pycnova/ascii.hpp"
#include "pycnova/cf_names.hpp"
#include "pycnova/echo.hpp"

using pycnova::append_echoed;
using pycnova::lower_case;

namespace batch {

namespace {

constexpr std::size_t HEADER_BLOCK = 4096;  // one read of a header line
constexpr std::size_t ECHOED_COLUMNS = 12;  // the columns a refusal names, at most

// "its columns are "cast", "depth" and "salinity"", or that it has none.
std::string columns_found(const std::vector<csv::Field>& fields) {
    std::string scratch, text = "its columns are ";
    const std::size_t named = std::min(fields.size(), ECHOED_COLUMNS);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) text += i + 1 == fields.size() ? " and " : ", ";
        text += '"';
        append_echoed(text, csv::field_value(fields[i].raw, scratch), pycnova::ECHO_LIMIT);
        text += '"';
    }
    if (named < fields.size()) text += " and " + std::to_string(fields.size() - named) + " more";
    return text;
}

// The header row with each column named like one of the result's quantities (a measured
// "pressure") carried under that name with "_input" after it, quoted as it was.
std::string carried_header(const std::vector<csv::Field>& fields) {
    std::string header, scratch;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view raw = fields[i].raw;
        const std::string_view value = csv::field_value(raw, scratch);
        const std::string carried = pycnova::carried_name(value, pycnova::CF_QUANTITIES);
        if (i > 0) header += ',';
        if (carried.size() == value.size())
            header += raw;
        else if (raw.find('"') != std::string_view::npos)
            header += '"' + carried + '"';
        else
            header += carried;
    }
    return header;
}

}  // namespace

Failure read_table_header(std::istream& in, Table& table, bool positions) {
    csv::Lines lines;
    csv::Line line;
    while (!csv::next_line(lines, line)) {
        if (lines.ended) return refusal("is empty: it has no header line");
        const std::span<char> into = csv::room(lines, HEADER_BLOCK);
        in.read(into.data(), static_cast<std::streamsize>(into.size()));
        csv::added(lines, static_cast<std::size_t>(in.gcount()));
        if (!in) csv::finish(lines);
    }
    if (line.cut) return refusal("has a header line longer than 65536 bytes");
    std::vector<csv::Field> fields;
    if (const csv::Split split = csv::split_fields(line.text, fields); split.fault != 0)
        return refusal(
            "has a header line that is no row of fields: " + std::string(pycnova::error_text(split.fault)) +
            ", column " + std::to_string(split.column));
    table.columns = fields.size();
    struct Wanted {
        std::string_view name;
        std::size_t* column;
        bool found = false;
    };
    std::size_t pressure_column = 0;
    Wanted wanted[] = {
        {"cast", &table.cast_column},         {"depth", &table.depth_column},
        {"salinity", &table.salinity_column}, {"temperature", &table.temperature_column},
        {"lat", &table.lat_column},           {"lon", &table.lon_column},
        {"pressure", &pressure_column},
    };
    const std::size_t needed = positions ? 6 : 4;  // lat and lon, the last two, for --velocities only
    std::string scratch;
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (Wanted& w : wanted)
            if (lower_case(csv::field_value(fields[i].raw, scratch)) == w.name && !w.found) {
                *w.column = i;
                w.found = true;
            }
    // A table without a depth column is coordinated by its pressure column, in decibars; one with
    // both by its depths.
    table.by_pressure = !wanted[1].found && wanted[6].found;
    if (table.by_pressure) {
        table.depth_column = pressure_column;
        wanted[1].found = true;
    }
    // A table by depth keeps its header as written, as it always has; one by pressure carries its
    // measured pressure (decibars) apart from the result's own (pascals).
    table.header = table.by_pressure ? carried_header(fields) : std::string(line.text);
    for (std::size_t k = 0; k < needed; ++k)
        if (!wanted[k].found)
            return refusal("has no column \"" + std::string(wanted[k].name) + "\"" +
                           (k == 1 ? " or \"pressure\"" : "") + " in its header line" +
                           (k >= 4 ? " (--velocities needs lat and lon)" : "") + "; " +
                           columns_found(fields));
    return {};
}

namespace {

// Whether the row's first field is, as it stands, the id `id` (a plain one: neither blank nor
// quoted at its ends, no comma in it), so that its value is `id` without being read field by field.
bool plainly_first(std::string_view row, std::string_view id) {
    if (id.empty() || id.size() >= row.size() || row[id.size()] != ',' || !row.starts_with(id)) return false;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return id.front() != '"' && !blank(id.front()) && !blank(id.back()) &&
           id.find(',') == std::string_view::npos;
}

}  // namespace

bool starts_cast(CastRows& casts, std::string_view row, std::size_t cast_column, std::string& scratch) {
    // The usual row, one more of the current cast with its id in the first column.
    if (casts.any && cast_column == 0 && plainly_first(row, casts.id)) return false;
    const std::optional<std::string_view> id = csv::value_at(row, cast_column, scratch);
    if (casts.any && (!id || *id == casts.id)) return false;
    casts.any = true;
    casts.id.assign(id.value_or(std::string_view{}));
    return true;
}

std::size_t follow_casts(CastRows& casts, std::string_view run, std::size_t cast_column,
                         std::string& scratch) {
    const bool had = casts.any;
    const std::string before = casts.id;
    bool found = false;
    std::size_t first = std::string_view::npos;  // the earliest row found of the current cast
    // From the last row back: the current cast is the last readable id's; it started at the earliest
    // row of that id after the last row of another.
    for (std::string_view rest = run; !rest.empty();) {
        rest.remove_suffix(1);  // the last line's LF
        const std::size_t lf = rest.rfind('\n');
        const std::size_t at = lf == std::string_view::npos ? 0 : lf + 1;
        const std::string_view row = rest.substr(at);
        rest = rest.substr(0, at);
        if (is_blank_row(row)) continue;
        const std::optional<std::string_view> id = csv::value_at(row, cast_column, scratch);
        if (!id) continue;  // in whichever cast is current at it
        if (!found) {
            casts.any = found = true;
            casts.id.assign(*id);
        } else if (*id != casts.id) {
            return first;
        }
        first = at;
    }
    return !found || (had && before == casts.id) ? std::string_view::npos : first;
}

std::uint64_t casts_in(std::string_view rows, std::size_t cast_column) {
    std::uint64_t count = 0;
    try {
        std::string scratch;
        CastRows casts;
        for (std::size_t pos = 0; pos < rows.size();) {
            const std::size_t end = rows.find('\n', pos);
            const std::string_view row = rows.substr(pos, end - pos);
            pos = end + 1;
            if (!is_blank_row(row) && starts_cast(casts, row, cast_column, scratch)) ++count;
        }
    } catch (const std::bad_alloc&) {}
    return count;
}

bool is_blank_row(std::string_view row) {
    for (const char c : row)  // a row of data ends this at its first byte
        if (!pycnova::is_blank(c)) return false;
    return true;
}

}  // namespace batch

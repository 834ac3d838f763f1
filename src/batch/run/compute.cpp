// A worker's part of a run: the casts of a unit read, computed and written.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/naming.hpp"
#include "batch/inputs/source.hpp"
#include "batch/options.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/run/cruise.hpp"
#include "batch/run/messages.hpp"
#include "batch/run/pipeline.hpp"
#include "platform/platform.hpp"
#include "pycnova/pycnova.hpp"
#include "pycnova/shortest_decimal.hpp"

using pycnova::put_shortest;
using pycnova::SHORTEST_DECIMAL_BYTES;
using pycnova::SHORTEST_DECIMAL_ROOM;

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t RESULT_COLUMNS = 5;  // the numbers a table's row gains
// What a row's results take at most: a comma before each number, the line end after them.
constexpr std::size_t RESULT_ROW_BYTES = RESULT_COLUMNS * (1 + SHORTEST_DECIMAL_BYTES) + 1;

void resize(Worker& w, std::size_t n) {
    for (std::vector<double>* v : {&w.z, &w.s, &w.t, &w.rho, &w.pres, &w.rhoo, &w.delta, &w.d}) v->resize(n);
}

// The results go through spans over w's arrays, which cppcheck does not follow. Without the
// profile's options, the program's computation itself; with them, casts without the reference and
// empty casts are counted (their results written, the missing ones NaN).
// cppcheck-suppress constParameter
void compute(const Options& options, Unit& unit, Worker& w) {
    const pycnova::ProfileInput in{w.z, w.s, w.t};
    const pycnova::ProfileOutput out{w.rho, w.pres, w.rhoo, w.delta, w.d};
    if (!profile_options_given(options)) {
        // Every array has the cast's length: only a cast without levels is refused.
        if (pycnova::compute_profile(in, out)) ++unit.empty;
        return;
    }
    const pycnova::Error status = pycnova::compute_profile_with(in, out, options.profile);
    if (status.number == pycnova::catalogue::WITHOUT_REFERENCE) ++unit.without_reference;
    if (!status) ++unit.with_reference;
    if (status.number == pycnova::catalogue::EMPTY) ++unit.empty;
}

// The depths of a cast whose vertical coordinate is a sea pressure [dbar], in place of it.
void depths_from_pressures(Worker& w) {
    for (std::size_t k = 0; k < w.z.size(); ++k)
        w.z[k] = pycnova::depth_from_decibars(w.z[k], w.s[k], w.t[k]);
}

std::string table_of(const Worker& w) { return pycnova::render_table({w.z, w.s, w.t, w.rho, w.pres, w.d}); }

void fail(Unit& unit, const std::string& where, const pycnova::Error& error) {
    unit.messages += failure_line(where, error);
    ++unit.failed;
}

// A result that could not be written for a cause every later result meets too: the one line that
// says so, and the run stops.
void halt(Shared& shared, Unit& unit, const std::string& where, IoFailure failure) {
    if (unit.lasting.empty()) unit.lasting = failure_line(where, failure);
    ++unit.failed;
    shared.stop = true;
}

// ---- Cast files ----------------------------------------------------------------------------------

void compute_files(Shared& shared, Unit& unit, Worker& w) {
    for (std::size_t i = unit.first; i < unit.first + unit.count && !shared.stop; ++i) {
        cast_paths(shared.inputs.casts, i, w.input, w.result);
        const auto where = [&](bool writing) {
            std::string text = shown(fs::path(w.input));
            if (writing) text += " -> " + shown(fs::path(w.result));
            return text;
        };
        ++unit.casts;
        // Read as far as the levels need, whatever the file is: a pipe or a device as it comes.
        const bool standard = is_standard_input(w.input);
        SourceReader reader{platform::standard_input_source(),
                            standard ? std::string_view(shared.inputs.standard_input) : std::string_view()};
        if (const int code = standard ? 0 : platform::open_source(w.input, reader.source)) {
            unit.messages += failure_line(where(false), IoFailure{pycnova::catalogue::OPEN_FAILURE, code});
            ++unit.failed;
            continue;
        }
        pycnova::ReadResult read =
            pycnova::read_cast(reader.stream(), shared.options.levels, CAST_LINE_LIMIT);
        if (!standard) (void)platform::close_file(reader.source.handle);
        if (reader.interrupted) {  // the run is stopping: this cast is not done
            --unit.casts;
            return;
        }
        if (reader.os_code != 0) {  // the source refused a read: its reason, not the reader's place
            unit.messages +=
                failure_line(where(false), IoFailure{pycnova::catalogue::READ_ERROR, reader.os_code});
            ++unit.failed;
            continue;
        }
        if (read.error) {
            fail(unit, where(false), read.error);
            continue;
        }
        const std::size_t n = read.cast.z.size();
        std::string table;
        try {  // a cast of every level may be more than memory holds: its failure alone
            resize(w, n);
            w.z.swap(read.cast.z);
            w.s.swap(read.cast.s);
            w.t.swap(read.cast.t);
            if (shared.options.pressure) depths_from_pressures(w);
            compute(shared.options, unit, w);
            table = table_of(w);
        } catch (const std::bad_alloc&) {
            fail(unit, where(false), pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY));
            continue;
        }
        if (const IoFailure failure = write_whole_file(fs::path(w.result), table)) {
            if (is_lasting(failure)) {
                halt(shared, unit, where(true), failure);
                return;
            }
            unit.messages += failure_line(where(true), failure);
            ++unit.failed;
            continue;
        }
        unit.levels += n;
    }
}

// ---- Tables --------------------------------------------------------------------------------------

// A field that marks a missing value: an empty one, under --skip-missing.
bool missing_field(const Options& options, std::string_view raw) {
    if (!options.profile.nan_is_missing) return false;
    std::string scratch;
    return csv::field_value(raw, scratch).empty();
}

// A file name for the table of a cast: its ordinal, which keeps names apart, and its id made safe.
std::string cast_table_name(std::uint64_t ordinal, std::string_view id) {
    std::string name = std::to_string(ordinal);
    if (name.size() < 6) name.insert(0, 6 - name.size(), '0');
    name += '-';
    for (const char c : id.substr(0, 100)) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.';
        name += safe ? c : '_';
    }
    return name + ".txt";
}

// No failure when row k of a cast is a row of the table's fields; else the failure of the cast.
Failure row_of_fields(const Table& table, const Unit& unit, Worker& w, std::size_t k,
                      const std::string& where) {
    const std::string_view row = w.rows[k];
    const bool cut = std::binary_search(unit.cut_lines.begin(), unit.cut_lines.end(), w.lines[k]);
    const csv::Split split = csv::split_fields(row, w.fields);
    if (!cut && split.fault == 0 && w.fields.size() == table.columns) return {};

    pycnova::Error error = pycnova::error_of(pycnova::catalogue::SYNTAX_ERROR);
    error.line = w.lines[k];
    error.level = static_cast<std::int32_t>(k + 1);
    std::string detail;
    if (cut) {
        // Shown from a quote its first bytes leave open, the likely cause; else from its start.
        detail = pycnova::error_text(pycnova::catalogue::CSV_CUT_LINE);
        if (split.fault == pycnova::catalogue::CSV_OPEN_QUOTE)
            error.column = static_cast<std::int64_t>(split.column);
        error.token = row.substr(split.fault == pycnova::catalogue::CSV_OPEN_QUOTE ? split.column - 1 : 0);
    } else if (split.fault != 0) {
        detail = pycnova::error_text(split.fault);
        error.column = static_cast<std::int64_t>(split.column);
        error.token = row.substr(split.column - 1);
    } else {
        detail =
            std::to_string(w.fields.size()) + " fields where the header has " + std::to_string(table.columns);
    }
    return error_failure(where, error, detail);
}

// One cast of a table: rows w.rows at lines w.lines. Its rows are checked and read in order up to
// the levels asked for; what follows them is not looked at, as the program ignores what follows
// the levels it reads. The cast's ordinal and the line after it come from the caller's one loop,
// in this order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void compute_cast(Shared& shared, Unit& unit, Worker& w, std::string_view id, std::uint64_t ordinal,
                  std::int64_t next_line) {
    const Table& table = shared.inputs.tables[unit.table];
    const std::string where = shown(table.input) + ": " + cast_named(id);
    ++unit.casts;
    const std::size_t given = w.rows.size();
    const std::int32_t levels = shared.options.levels;
    const std::size_t n = levels == pycnova::ALL_LEVELS ? given : static_cast<std::size_t>(levels);
    resize(w, n);
    const std::size_t columns[] = {table.depth_column, table.salinity_column, table.temperature_column};
    for (std::size_t k = 0; k < std::min(given, n); ++k) {
        if (const Failure failed = row_of_fields(table, unit, w, k, where)) {
            unit.messages += failure_line(failed);
            ++unit.failed;
            return;
        }
        double* const targets[] = {&w.z[k], &w.s[k], &w.t[k]};
        for (std::size_t c = 0; c < 3; ++c) {
            if (missing_field(shared.options, w.fields[columns[c]].raw)) {
                *targets[c] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            if (csv::field_number(w.fields[columns[c]].raw, *targets[c])) continue;
            pycnova::Error error = pycnova::error_of(pycnova::catalogue::CONVERSION_ERROR);
            error.column = static_cast<std::int64_t>(w.fields[columns[c]].column);
            std::string scratch;
            error.token = std::string(csv::field_value(w.fields[columns[c]].raw, scratch)).substr(0, 64);
            error.line = w.lines[k];
            error.level = static_cast<std::int32_t>(k + 1);
            fail(unit, where, error);
            return;
        }
    }
    if (given < n) {
        pycnova::Error error = pycnova::error_of(pycnova::catalogue::END_OF_FILE);
        error.line = next_line;
        error.level = static_cast<std::int32_t>(given + 1);
        fail(unit, where, error);
        return;
    }
    if (table.by_pressure) depths_from_pressures(w);
    compute(shared.options, unit, w);
    if (!table.tables_dir.empty()) {
        const fs::path path = table.tables_dir / cast_table_name(ordinal, id);
        if (const IoFailure failure = write_whole_file(path, table_of(w))) {
            if (is_lasting(failure)) {
                halt(shared, unit, where + " -> " + shown(path), failure);
                return;
            }
            unit.messages += failure_line(where + " -> " + shown(path), failure);
            ++unit.failed;
            return;
        }
    }
    // Each row as it was, then its five results, put together in the worker's own buffer and
    // appended to the unit's result rows in one piece. The buffer stays in this core's cache from
    // cast to cast; the unit's rows were last touched by other cores (the commit, the worker before),
    // and stores made straight into them miss the cache and hold up the digits' loads behind them.
    std::size_t bound = SHORTEST_DECIMAL_ROOM;
    for (std::size_t k = 0; k < n; ++k) bound += w.rows[k].size() + RESULT_ROW_BYTES;
    if (w.out.size() < bound) w.out.resize(bound);
    char* p = w.out.data();
    for (std::size_t k = 0; k < n; ++k) {
        std::memcpy(p, w.rows[k].data(), w.rows[k].size());
        p += w.rows[k].size();
        for (const double x : {w.rho[k], w.pres[k], w.rhoo[k], w.delta[k], w.d[k]}) {
            *p++ = ',';
            p = put_shortest(p, x);
        }
        *p++ = '\n';
    }
    unit.csv.append(w.out.data(), p);
    unit.levels += n;
}

// A cast of a table, and with --velocities the station it makes (or the gap it leaves).
void cast_with_position(Shared& shared, Unit& unit, Worker& w, std::string_view id, std::uint64_t ordinal,
                        std::int64_t next_line) {
    const std::uint64_t failed = unit.failed;
    const std::size_t written = unit.csv.size();
    try {  // a cast of every level may be more than memory holds: its failure alone
        compute_cast(shared, unit, w, id, ordinal, next_line);
    } catch (const std::bad_alloc&) {
        unit.csv.resize(written);  // none of its rows
        w = Worker{};
        fail(unit, shown(shared.inputs.tables[unit.table].input) + ": " + cast_named(id),
             pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY));
    }
    const Table& table = shared.inputs.tables[unit.table];
    if (table.velocities.empty()) return;
    if (unit.failed != failed) {
        break_section(unit.section, id);
        return;
    }
    const std::size_t n = w.z.size();
    const auto rows = std::span(w.rows).first(n);
    const auto lines = std::span(w.lines).first(n);
    if (!profile_options_given(shared.options)) {
        add_station(unit.section, id, rows, lines, table, {{}, {w.z, w.s, w.t}}, w.fields);
        return;
    }
    // The station's cast: its valid levels down to the reference, whose anomaly the pairs take, or
    // down to the level above a reference between levels, and that point.
    if (!pycnova::station_levels({w.z, w.s, w.t}, shared.options.profile, w.station)) {
        break_section(unit.section, id,
                      shared.options.profile.reference_pressure ? "does not reach the reference pressure"
                                                                : "does not reach the reference depth");
        return;
    }
    add_station(unit.section, id, rows, lines, table,
                {{}, {w.station.z, w.station.s, w.station.t}, w.station.bottom}, w.fields);
}

// A cast of a table whose rows are more than memory holds, at `line`: its failure alone.
void lose_cast(const Shared& shared, Unit& unit, Worker& w, std::string_view id, std::int64_t line) {
    w.rows = {};
    w.lines = {};
    const Table& table = shared.inputs.tables[unit.table];
    pycnova::Error error = pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY);
    error.line = line;
    ++unit.casts;
    fail(unit, shown(table.input) + ": " + cast_named(id), error);
    if (!table.velocities.empty()) break_section(unit.section, id);
}

// The rows of a unit, cast by cast: the unit starts at a cast's first row, and each row's cast is
// found here by the core's rule, the cutter having found only where units may start.
void compute_rows(Shared& shared, Unit& unit, Worker& w) {
    const Table& table = shared.inputs.tables[unit.table];
    unit.section.grid = shared.options.grid;
    const std::string_view text = unit.text;
    try {
        unit.csv.reserve(4 * text.size());  // the rows and five numbers of about 18 characters each
    } catch (const std::bad_alloc&) {       // only room: the rows go in as they fit
    }
    std::string scratch, id;  // id: of the cast being gathered
    CastRows casts;
    std::uint64_t ordinal = unit.first_cast;
    std::int64_t line = unit.first_line;
    std::size_t next_blanks = 0;  // in unit.blanks
    std::size_t next_lost = 0;    // in unit.lost
    bool lost = false;            // the rows of the cast being gathered are more than memory holds: it failed
    w.rows.clear();
    w.lines.clear();
    for (std::size_t pos = 0;; ++line) {
        if (next_blanks < unit.blanks.size() && unit.blanks[next_blanks].at == pos)
            line += unit.blanks[next_blanks++].count;
        if (pos >= text.size()) break;
        const std::size_t start = pos;
        const std::size_t end = text.find('\n', pos);  // every line of a unit ends with one
        const std::string_view row = text.substr(pos, end - pos);
        pos = end + 1;
        if (is_blank_row(row)) continue;
        if (starts_cast(casts, row, table.cast_column, scratch)) {
            if (!w.rows.empty() || lost) {
                if (shared.stop) return;
                if (!lost) cast_with_position(shared, unit, w, id, ordinal, line);
                ++ordinal;
                lost = false;
                w.rows.clear();
                w.lines.clear();
            }
            id = casts.id;
            if (next_lost < unit.lost.size() && unit.lost[next_lost].at == start) {  // the cutter ran out
                lose_cast(shared, unit, w, id, unit.lost[next_lost++].line);
                lost = true;
            }
        }
        if (lost) continue;
        try {
            w.rows.push_back(row);
            w.lines.push_back(line);
        } catch (const std::bad_alloc&) {
            lose_cast(shared, unit, w, id, line);
            lost = true;
        }
    }
    if (!w.rows.empty() && !lost) cast_with_position(shared, unit, w, id, ordinal, line);
    if (!table.velocities.empty()) compute_pairs(unit.section);
}

// A unit of a table whose rows are more than memory holds beside their results: each of its casts
// fails, in one line that names the table and the unit's first line, and none of its rows is written.
void fail_rows(const Shared& shared, Unit& unit, Worker& w) {
    w = Worker{};
    unit.csv = {};
    unit.messages = {};
    unit.section = {};
    unit.casts = unit.failed =
        std::max<std::uint64_t>(casts_in(unit.text, shared.inputs.tables[unit.table].cast_column), 1);
    unit.levels = unit.without_reference = unit.empty = unit.with_reference = 0;
    pycnova::Error error = pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY);
    error.line = unit.first_line;
    const Table& table = shared.inputs.tables[unit.table];
    unit.messages = failure_line(shown(table.input), error);
    if (!table.velocities.empty()) break_section(unit.section, {});
}

}  // namespace

void compute_unit(Shared& shared, Unit& unit, Worker& w) {
    if (unit.kind == Unit::Kind::casts) {
        compute_files(shared, unit, w);
        return;
    }
    if (unit.kind == Unit::Kind::stations) {
        for (std::size_t i = unit.first; i < unit.first + unit.count && !shared.stop; ++i) {
            compute_station(shared.options, *shared.cruise, i);
            const CruiseStation& s = shared.cruise->stations[i];
            if (s.lasting) halt(shared, unit, shown(s.input) + " -> " + shown(s.result), s.lasting);
        }
        return;
    }
    try {
        compute_rows(shared, unit, w);
    } catch (const std::bad_alloc&) {
        fail_rows(shared, unit, w);
    }
}

}  // namespace batch

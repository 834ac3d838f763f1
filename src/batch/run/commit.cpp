// Committing in input order: a table's result opened, appended to and finished, its velocities,
// the failures named, the totals and the progress.
#include "batch/inputs/inputs.hpp"
#include "batch/inputs/table_rows.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/run/messages.hpp"
#include "batch/run/pipeline.hpp"
#include "platform/platform.hpp"
#include "pycnova/cf_names.hpp"

namespace batch {

namespace {

void say(Commit& c, std::string_view text) {
    if (text.empty()) return;
    clear_progress(c.progress);
    (void)platform::write_stream(platform::Stream::error, text);
}

// The first failure that stops the run is named; any later one goes unsaid.
void stop_with(Commit& c, const std::string& line) {
    if (!c.lasting.empty()) return;
    c.lasting = line;
    c.stopping = true;
    say(c, line);
}

// A failure of a table's file `path`: one that stops the run, or a failure of that table.
void file_failed(const Inputs& inputs, Commit& c, std::size_t table, const std::filesystem::path& path,
                 IoFailure failure) {
    const std::string line = failure_line(shown(inputs.tables[table].input) + " -> " + shown(path), failure);
    ++c.totals.failed;
    if (is_lasting(failure))
        stop_with(c, line);
    else
        say(c, line);
}

// When `failed`: the table's velocities are abandoned, named with the reason, and count as one
// failure.
void velocities_not_written(const Inputs& inputs, Commit& c, std::size_t table, const Failure& failed) {
    if (!failed) return;
    const Table& t = inputs.tables[table];
    abandon_result(c.velocities[table].file);
    c.velocities[table].writing = false;
    say(c, failure_line(failure_at(shown(t.input) + " -> " + shown(t.velocities) + ": not written", failed)));
    ++c.totals.failed;
}

void start_table(const Inputs& inputs, Commit& c, std::size_t index) {
    const Table& table = inputs.tables[index];
    if (table.unreadable) return;
    platform::remove_leftovers(table.result.native());
    if (const IoFailure failure = open_result(c.results[index], table.result)) {
        file_failed(inputs, c, index, table.result, failure);
        return;
    }
    std::string header = table.header;
    header += ',';
    header += pycnova::csv_names(pycnova::CF_QUANTITIES);
    header += '\n';
    if (const IoFailure failure = append_result(c.results[index], header)) {
        file_failed(inputs, c, index, table.result, failure);
        return;
    }
    if (table.velocities.empty()) return;
    platform::remove_leftovers(table.velocities.native());
    if (const IoFailure failure = open_velocities(c.velocities[index], table.velocities))
        file_failed(inputs, c, index, table.velocities, failure);
}

void append_rows(const Inputs& inputs, Commit& c, Unit& unit) {
    const std::size_t index = unit.table;
    ResultFile& result = c.results[index];
    if (is_open(result))
        if (const IoFailure failure = append_result(result, unit.csv))
            file_failed(inputs, c, index, result.path, failure);
    VelocityFile& v = c.velocities[index];
    if (v.writing) {
        velocities_not_written(inputs, c, index, commit_section(v, unit.section));
        if (v.failure) {
            v.writing = false;
            file_failed(inputs, c, index, inputs.tables[index].velocities, v.failure);
        }
    }
}

void finish_table(const Inputs& inputs, Commit& c, std::size_t index, IoFailure read) {
    VelocityFile& v = c.velocities[index];
    if (read) {  // the table was not read to its end: neither result is written
        abandon_result(c.results[index]);
        abandon_result(v.file);
        v.writing = false;
        say(c, failure_line(shown(inputs.tables[index].input), read));
        ++c.totals.failed;
        return;
    }
    if (v.writing) {
        velocities_not_written(inputs, c, index, section_complete(v));
        if (v.writing) {
            v.writing = false;
            if (const IoFailure failure = finish_result(v.file))
                file_failed(inputs, c, index, inputs.tables[index].velocities, failure);
        }
    }
    ResultFile& result = c.results[index];
    if (is_open(result))
        if (const IoFailure failure = finish_result(result))
            file_failed(inputs, c, index, result.path, failure);
}

}  // namespace

// A unit whose worker ran out of memory in naming a failure: its input named with error 98, the
// casts it had not finished counted as failed.
void name_lost_unit(const Inputs& inputs, Commit& c, Unit& unit) {
    std::string where;
    if (unit.kind == Unit::Kind::casts) {
        platform::NativeText input, result;
        cast_paths(inputs.casts, unit.first + std::min<std::size_t>(unit.casts, unit.count - 1), input,
                   result);
        where = shown(std::filesystem::path(input));
    } else {
        where = shown(inputs.tables[unit.table].input);
    }
    say(c, failure_line(where, pycnova::error_of(pycnova::catalogue::NO_BUFFER_MEMORY)));
    const std::uint64_t all = unit.kind == Unit::Kind::casts
                                  ? unit.count
                                  : casts_in(unit.text, inputs.tables[unit.table].cast_column);
    unit.failed += all > unit.casts ? all - unit.casts : 1;
    unit.casts = std::max(unit.casts, all);
}

void commit(const Inputs& inputs, Commit& c, Unit& unit) {
    if (!c.stopping) switch (unit.kind) {
            case Unit::Kind::table_start:
                start_table(inputs, c, unit.table);
                break;
            case Unit::Kind::rows:
                append_rows(inputs, c, unit);
                break;
            case Unit::Kind::table_end:
                finish_table(inputs, c, unit.table, unit.failure);
                break;
            case Unit::Kind::casts:
            case Unit::Kind::stations:  // named and counted by the cruise, in its order
                break;
        }
    say(c, unit.messages);
    if (unit.out_of_memory) name_lost_unit(inputs, c, unit);
    if (!unit.lasting.empty()) stop_with(c, unit.lasting);
    c.totals.casts += unit.casts;
    c.totals.levels += unit.levels;
    c.totals.failed += unit.failed;
    c.totals.without_reference += unit.without_reference;
    c.totals.with_reference += unit.with_reference;
    c.totals.empty += unit.empty;
    if (unit.kind == Unit::Kind::casts || unit.kind == Unit::Kind::stations)
        advance_progress(c.progress, unit.kind == Unit::Kind::stations ? unit.count : unit.casts, 0, 0);
    else
        advance_progress(c.progress, 0, unit.casts, unit.bytes);
}

void abandon_tables(Commit& c) {
    for (ResultFile& result : c.results) abandon_result(result);
    for (VelocityFile& v : c.velocities) {
        abandon_result(v.file);
        v.writing = false;
    }
}

}  // namespace batch

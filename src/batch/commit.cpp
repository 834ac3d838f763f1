// Committing in input order: a table's result opened, appended to and finished, its velocities,
// the failures named, the totals and the progress.
#include "batch/pipeline.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

// Begins with a comma because it is appended straight to the table's own header. The names must
// keep the order in which the rows in `unit.csv` carry the values.
constexpr std::string_view COMPUTED_COLUMNS =
    ",density,pressure,reference_density,specific_volume_anomaly,geopotential_anomaly";

// Empty text returns before the progress line is cleared, so a unit without messages leaves the
// display alone.
void say(Commit& c, std::string_view text) {
    if (text.empty()) return;
    clear_progress(c.progress);
    (void)platform::write_stream(platform::Stream::error, text);
}

// When `reason` is not empty: the table's velocities are abandoned, named with the reason, and
// count as one failure.
void velocities_not_written(const Inputs& inputs, Commit& c, std::size_t table, const std::string& reason) {
    // An empty reason means success, so callers can pass the outcome of a velocity step straight
    // in.
    if (reason.empty()) return;
    const Table& t = inputs.tables[table];
    abandon_result(c.velocities[table].file);
    // With the flag down, later units neither append to the abandoned file nor finish it, so the
    // failure is counted once.
    c.velocities[table].writing = false;
    say(c, "pycnova-batch: " + shown(t.input) + " -> " + shown(t.velocities) + ": not written: " + reason +
               "\n");
    ++c.totals.failed;
}

}  // namespace

// Relies on a table's units arriving in order: start, rows, end. Between calls, the `writing`
// flags in `c`, one per table and file, carry whether a result is still being written.
void commit(const Inputs& inputs, Commit& c, Unit& unit) {
    switch (unit.kind) {
        case Unit::Kind::table_start: {
            const Table& table = inputs.tables[unit.table];
            const int error = open_result(c.results[unit.table], table.result);
            // If the open fails, the table's later units find the flag down and skip this result.
            // The `break` below also leaves the velocities file unopened.
            c.writing[unit.table] = error == 0;
            if (error) {
                say(c,
                    failure_line(shown(table.input) + " -> " + shown(table.result), catalogue_error(error)));
                ++c.totals.failed;
                break;
            }
            std::string header = table.header;
            header += COMPUTED_COLUMNS;
            header += '\n';
            append_result(c.results[unit.table], header);
            // A failure here costs only the velocities; the table's main result goes on.
            if (!table.velocities.empty())
                if (const int failed = open_velocities(c.velocities[unit.table], table.velocities)) {
                    say(c, failure_line(shown(table.input) + " -> " + shown(table.velocities),
                                        catalogue_error(failed)));
                    ++c.totals.failed;
                }
            break;
        }
        case Unit::Kind::rows:
            if (c.writing[unit.table]) append_result(c.results[unit.table], unit.csv);
            if (c.velocities[unit.table].writing)
                velocities_not_written(inputs, c, unit.table,
                                       commit_section(c.velocities[unit.table], unit.section));
            break;
        case Unit::Kind::table_end:
            // The last section is completed before the file gets its name. If that gives a reason,
            // `velocities_not_written` lowers the flag, hence the second test.
            if (c.velocities[unit.table].writing) {
                VelocityFile& v = c.velocities[unit.table];
                velocities_not_written(inputs, c, unit.table, section_complete(v));
                if (v.writing) {
                    v.writing = false;
                    if (const int error = finish_result(v.file)) {
                        const Table& table = inputs.tables[unit.table];
                        say(c, failure_line(shown(table.input) + " -> " + shown(table.velocities),
                                            catalogue_error(error)));
                        ++c.totals.failed;
                    }
                }
            }
            if (c.writing[unit.table]) {
                c.writing[unit.table] = false;
                if (const int error = finish_result(c.results[unit.table])) {
                    const Table& table = inputs.tables[unit.table];
                    say(c, failure_line(shown(table.input) + " -> " + shown(table.result),
                                        catalogue_error(error)));
                    ++c.totals.failed;
                }
            }
            break;
        // Nothing is written here for cast files; only their messages and counts are taken below.
        case Unit::Kind::casts:
            break;
    }
    // Reached by every kind of unit, even when its table's result could not be opened, so its
    // casts still count in the totals.
    say(c, unit.messages);
    c.totals.casts += unit.casts;
    c.totals.levels += unit.levels;
    c.totals.failed += unit.failed;
    c.totals.without_reference += unit.without_reference;
    c.totals.empty += unit.empty;
    // Cast files advance the progress by number, tables by casts and bytes. The header's bytes
    // arrive with the table_end unit.
    if (unit.kind == Unit::Kind::casts)
        advance_progress(c.progress, unit.casts, 0, 0);
    else
        advance_progress(c.progress, 0, unit.casts, unit.bytes);
}

}  // namespace batch

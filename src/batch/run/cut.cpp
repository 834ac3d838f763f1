// Cutting the inputs into units: cast files a few at a time, tables a block at a time in units of
// whole casts.
#include <algorithm>
#include <chrono>
#include <new>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/naming.hpp"
#include "batch/inputs/source.hpp"
#include "batch/run/cruise.hpp"
#include "batch/run/messages.hpp"
#include "batch/run/pipeline.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

constexpr std::size_t FILES_PER_UNIT = 16;
constexpr std::size_t UNIT_BYTES = std::size_t{128} * 1024;   // lines of whole casts per unit, at least
constexpr std::size_t READ_BYTES = std::size_t{1024} * 1024;  // one read of a table

// A committed unit emptied for filling again, with the room its texts had; none when there is none.
std::unique_ptr<Unit> spare_unit(Shared& shared) {
    std::unique_ptr<Unit> unit;
    {
        std::scoped_lock guard(shared.lock);
        if (shared.spare.empty()) return unit;
        unit = std::move(shared.spare.back());
        shared.spare.pop_back();
    }
    std::string text = std::move(unit->text), csv = std::move(unit->csv),
                messages = std::move(unit->messages);
    std::vector<Unit::Blanks> blanks = std::move(unit->blanks);
    std::vector<Unit::Lost> lost = std::move(unit->lost);
    *unit = Unit{};
    text.clear();
    csv.clear();
    messages.clear();
    blanks.clear();
    lost.clear();
    unit->text = std::move(text);
    unit->csv = std::move(csv);
    unit->messages = std::move(messages);
    unit->blanks = std::move(blanks);
    unit->lost = std::move(lost);
    return unit;
}

// A unit to fill: a spare one, or a new one. Where memory holds no new one, the next committed
// unit's room is taken; with none in flight there is none to wait for, and std::bad_alloc stops the
// cutting (cut_inputs).
std::unique_ptr<Unit> new_unit(Shared& shared) {
    for (;;) {
        if (std::unique_ptr<Unit> unit = spare_unit(shared)) return unit;
        try {
            return std::make_unique<Unit>();
        } catch (const std::bad_alloc&) {
            std::unique_lock guard(shared.lock);
            if (shared.order.empty() || shared.stop) throw;
            shared.room.wait_for(guard, std::chrono::milliseconds(100));
        }
    }
}

// Hands `unit` on: to the workers, or straight to the commit when there is nothing to compute.
// Waits while the limit of units in flight is reached. False once the run is stopping. Where memory
// holds no room in the queues, std::bad_alloc leaves the unit in neither.
bool hand_on(Shared& shared, std::unique_ptr<Unit> unit) {
    std::unique_lock guard(shared.lock);
    shared.room.wait(guard, [&] { return shared.order.size() < shared.limit || shared.stop; });
    if (shared.stop) return false;
    Unit* u = unit.get();
    shared.order.push_back(std::move(unit));
    if (u->done) {
        shared.unit_done.notify_one();
        return true;
    }
    try {
        shared.queue.push_back(u);
    } catch (const std::bad_alloc&) {
        shared.order.pop_back();  // in the order and never computed, it would hold the commit forever
        throw;
    }
    shared.work_ready.notify_one();
    return true;
}

// Cuts a table into units of whole casts, reading it a block at a time. A unit's text is its lines,
// each with a LF whatever the table's line ends, a line longer than the bound in its first bytes;
// its blank lines past its first UNIT_BYTES are counted, not held. The rows of a cast are the lines
// the core's rule takes together (starts_cast). This thread only finds where units may start: the
// plain lines of a unit's first UNIT_BYTES go into it as they are, in runs, and only the lines
// after them are looked at one by one, for the first row of a cast; the workers find their units'
// casts. With --tables, whose files are named by each cast's ordinal in the table, every row is
// looked at here to count the casts.
bool cut_table(Shared& shared, std::size_t index) {
    const Table& table = shared.inputs.tables[index];
    std::unique_ptr<Unit> start = new_unit(shared);
    start->kind = Unit::Kind::table_start;
    start->table = index;
    start->done = true;
    if (table.unreadable) {  // named, and the other inputs go on
        start->messages = failure_line(shown(table.input), table.unreadable);
        start->failed = 1;
        return hand_on(shared, std::move(start));
    }
    if (!hand_on(shared, std::move(start))) return false;

    // A stream was opened for its header and goes on from the bytes read then; a regular file is
    // read from its start.
    SourceReader in{table.source, table.taken};
    IoFailure failure;  // a failure to open or read the table: its result is not written
    if (in.source.handle == platform::no_handle)
        if (const int code = platform::open_source(table.input.native(), in.source))
            failure = {pycnova::catalogue::OPEN_FAILURE, code};
    csv::Lines lines;
    csv::Line line;
    CastRows casts;
    std::string scratch;
    std::uint64_t ordinal = 0, handed_bytes = 0;
    const bool counting = !table.tables_dir.empty();
    std::unique_ptr<Unit> unit;                  // the unit being gathered
    std::size_t cast_start = std::string::npos;  // where in the unit's text its last cast starts

    const auto close = [&] {
        if (in.source.handle != platform::no_handle && !is_standard_input(table.input.native()))
            (void)platform::close_file(in.source.handle);
        in.source.handle = platform::no_handle;
    };
    const auto cut = [&]() -> bool {
        unit->bytes = lines.consumed - handed_bytes;
        handed_bytes = lines.consumed;
        return hand_on(shared, std::move(unit));
    };

    // A cast whose rows are more than memory holds: its first row is kept for the worker to name it
    // failed at `number`, and its other rows are passed over.
    bool dropping = false;
    const auto drop_cast = [&](std::int64_t number) {
        if (cast_start == std::string::npos) throw std::bad_alloc();  // no cast to fail: the table's failure
        const std::size_t at = cast_start;
        unit->text.resize(unit->text.find('\n', at) + 1);
        while (!unit->blanks.empty() && unit->blanks.back().at > unit->text.size()) unit->blanks.pop_back();
        while (!unit->cut_lines.empty() && unit->cut_lines.back() >= number) unit->cut_lines.pop_back();
        unit->lost.push_back({at, number});
        dropping = true;
    };
    // The next plain lines while the unit has room for them, taken whole into it: its room is
    // reserved when it is made, so that they never meet a failure to allocate.
    const auto take_run = [&]() -> bool {
        if (counting || !unit || !casts.any || dropping) return false;
        const std::size_t room = std::min(UNIT_BYTES, unit->text.capacity());
        std::string_view run;
        if (unit->text.size() >= room || csv::next_plain_lines(lines, room - unit->text.size(), run) == 0)
            return false;
        const std::size_t at = unit->text.size();
        unit->text += run;
        if (const std::size_t first = follow_casts(casts, run, table.cast_column, scratch);
            first != std::string::npos)
            cast_start = at + first;
        return true;
    };
    // Every row to the end; false once the run is stopping.
    const auto read_rows = [&]() -> bool {
        while (!lines.ended) {
            const std::span<char> into = csv::room(lines, READ_BYTES);
            // What a stream has, at most: a slow writer's rows are cut as they come.
            const long got = failure ? -1 : in.read(into.data(), into.size());
            if (in.interrupted) {
                return false;
            }
            if (got < 0) {  // what was read stays unfinished: the result will not be written
                if (!failure) failure = {pycnova::catalogue::READ_ERROR, in.os_code};
                break;
            }
            csv::added(lines, static_cast<std::size_t>(got));
            if (got == 0) csv::finish(lines);
            for (;;) {
                if (take_run()) continue;
                if (!csv::next_line(lines, line)) break;
                if (line.number == 1) continue;  // the header, read before the run; not computed
                const bool row = !is_blank_row(line.text);
                const bool starts = row && starts_cast(casts, line.text, table.cast_column, scratch);
                if (starts) {
                    ++ordinal;
                    if (unit && unit->text.size() >= UNIT_BYTES && !cut()) {
                        return false;
                    }
                }
                if (!unit) {
                    unit = new_unit(shared);
                    unit->kind = Unit::Kind::rows;
                    unit->table = index;
                    unit->first_line = line.number;
                    unit->first_cast = row ? ordinal : ordinal + 1;  // blank lines before the first cast
                    cast_start = std::string::npos;
                    try {
                        unit->text.reserve(UNIT_BYTES);
                    } catch (const std::bad_alloc&) {  // the lines go in one by one
                    }
                }
                if (!row) {  // counted, not held: a table may have any number of them
                    if (unit->blanks.empty() || unit->blanks.back().at != unit->text.size())
                        unit->blanks.push_back({unit->text.size(), 0});
                    ++unit->blanks.back().count;
                    continue;
                }
                if (starts) {
                    cast_start = unit->text.size();
                    dropping = false;
                }
                if (dropping) continue;
                try {
                    unit->text += line.text;
                    unit->text += '\n';
                    if (line.cut) unit->cut_lines.push_back(line.number);
                } catch (const std::bad_alloc&) {
                    drop_cast(line.number);
                }
            }
            if (shared.stop) {
                return false;
            }
        }
        return true;
    };
    // A cast of more rows than memory holds fails the table, as a failed read does.
    try {
        if (!read_rows()) {
            close();
            return false;
        }
    } catch (const std::bad_alloc&) {
        failure = {pycnova::catalogue::NO_BUFFER_MEMORY, 0};
    }
    close();
    if (failure) unit.reset();  // its last cast may be cut short by the failure
    if (unit && !cut()) return false;

    std::unique_ptr<Unit> end = new_unit(shared);
    end->kind = Unit::Kind::table_end;
    end->table = index;
    end->failure = failure;
    end->bytes = lines.consumed - handed_bytes;
    end->done = true;
    return hand_on(shared, std::move(end));
}

// Cuts the inputs in order until done or stopped.
void cut_all(Shared& shared) {
    const CastList& casts = shared.inputs.casts;
    bool going = true;
    for (std::size_t first = 0; going && first < casts.size(); first += FILES_PER_UNIT) {
        std::unique_ptr<Unit> unit = new_unit(shared);
        unit->first = first;
        unit->count = std::min(FILES_PER_UNIT, casts.size() - first);
        going = hand_on(shared, std::move(unit));
    }
    for (std::size_t t = 0; going && t < shared.inputs.tables.size(); ++t) going = cut_table(shared, t);
    const std::size_t stations = shared.cruise->stations.size();
    for (std::size_t first = 0; going && first < stations; ++first) {  // a station can be large: one a unit
        try {
            std::unique_ptr<Unit> unit = new_unit(shared);
            unit->kind = Unit::Kind::stations;
            unit->first = first;
            unit->count = 1;
            going = hand_on(shared, std::move(unit));
        } catch (const std::bad_alloc&) {
            // No room to hand the station on: it fails alone, named with error 98 after the run.
            // No unit holds it, so no worker writes it.
            shared.cruise->stations[first].out_of_memory = true;
        }
    }
}

}  // namespace

void cut_inputs(Shared& shared) {
    try {
        cut_all(shared);
    } catch (const std::bad_alloc&) {  // not even a unit to hold the next input: the run stops
        std::scoped_lock guard(shared.lock);
        shared.cut_out_of_memory = true;
        shared.stop = true;
    }
    std::scoped_lock guard(shared.lock);
    shared.cutting_done = true;
    shared.work_ready.notify_all();
    shared.unit_done.notify_one();
}

}  // namespace batch

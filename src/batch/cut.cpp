// Cutting the inputs into units: cast files a few at a time, tables a block at a time in units of
// whole casts.
#include <algorithm>
#include <fstream>

#include "batch/pipeline.hpp"

namespace batch {

namespace {

constexpr std::size_t FILES_PER_UNIT = 16;
constexpr std::size_t UNIT_BYTES = std::size_t{128} * 1024;   // rows of whole casts per unit, at least
constexpr std::size_t READ_BYTES = std::size_t{1024} * 1024;  // one read of a table

// A unit to fill: one that has been committed, with the room its texts had, or a new one.
std::unique_ptr<Unit> new_unit(Shared& shared) {
    std::unique_ptr<Unit> unit;
    {
        std::scoped_lock guard(shared.lock);
        if (!shared.spare.empty()) {
            unit = std::move(shared.spare.back());
            shared.spare.pop_back();
        }
    }
    if (!unit) return std::make_unique<Unit>();
    std::string text = std::move(unit->text), csv = std::move(unit->csv),
                messages = std::move(unit->messages);
    *unit = Unit{};
    text.clear();
    csv.clear();
    messages.clear();
    unit->text = std::move(text);
    unit->csv = std::move(csv);
    unit->messages = std::move(messages);
    return unit;
}

// Hands `unit` on: to the workers, or straight to the commit when there is nothing to compute.
// Waits while the limit of units in flight is reached. False once the run is stopping.
bool hand_on(Shared& shared, std::unique_ptr<Unit> unit) {
    std::unique_lock guard(shared.lock);
    shared.room.wait(guard, [&] { return shared.order.size() < shared.limit || shared.stop; });
    if (shared.stop) return false;
    Unit* u = unit.get();
    shared.order.push_back(std::move(unit));
    if (u->done) {
        shared.unit_done.notify_one();
    } else {
        shared.queue.push_back(u);
        shared.work_ready.notify_one();
    }
    return true;
}

// Cuts a table into units of whole casts, reading it a block at a time.
bool cut_table(Shared& shared, std::size_t index) {
    const Table& table = shared.inputs.tables[index];
    std::unique_ptr<Unit> start = new_unit(shared);
    start->kind = Unit::Kind::table_start;
    start->table = index;
    start->done = true;
    if (!hand_on(shared, std::move(start))) return false;

    std::ifstream in(table.input, std::ios::binary);
    std::string pending;    // what has been read and not yet handed on in a unit
    std::size_t first = 0;  // the first row of the unit being gathered
    std::size_t scan = 0;   // the first row not yet looked at
    std::int64_t line = 1;  // the line of the row at `scan`
    std::int64_t unit_line = 2;
    std::uint64_t ordinal = 1, unit_ordinal = 1;
    bool header = true, ended = false;
    std::string id, scratch;
    bool any_row = false;

    const auto cut = [&](std::size_t at) -> bool {
        std::unique_ptr<Unit> unit = new_unit(shared);
        unit->kind = Unit::Kind::rows;
        unit->table = index;
        unit->text.assign(pending, first, at - first);
        unit->first_line = unit_line;
        unit->first_cast = unit_ordinal;
        unit->bytes = at - first;
        first = at;
        return hand_on(shared, std::move(unit));
    };

    while (!ended) {
        // What was handed on goes, once per read.
        pending.erase(0, first);
        scan -= first;
        first = 0;
        const std::size_t had = pending.size();
        pending.resize(had + READ_BYTES);
        in.read(pending.data() + had, static_cast<std::streamsize>(READ_BYTES));
        pending.resize(had + static_cast<std::size_t>(in.gcount()));
        ended = !in;
        for (;;) {
            std::size_t extra = 0;
            std::size_t end = row_end(pending, scan, extra);
            if (end == std::string_view::npos) {
                if (!ended || scan == pending.size()) break;
                end = pending.size();  // the last row, without a line end
            }
            const std::string_view row = std::string_view(pending).substr(scan, end - scan);
            const std::size_t row_start = scan;
            const std::int64_t row_line = line;
            line += 1 + static_cast<std::int64_t>(extra);
            scan = std::min(end + 1, pending.size());
            if (header) {  // read before the run; not computed
                header = false;
                first = scan;
                unit_line = line;
                continue;
            }
            if (is_blank_row(row)) continue;
            const std::string_view row_id = value_at(row, table.cast_column, scratch);
            const bool new_cast = !any_row || row_id != id;
            if (new_cast) id.assign(row_id);  // a copy: cutting moves the rows
            if (new_cast && any_row) {
                ++ordinal;
                if (row_start - first >= UNIT_BYTES) {
                    if (!cut(row_start)) return false;
                    unit_line = row_line;
                    unit_ordinal = ordinal;
                }
            }
            any_row = true;
        }
        if (shared.stop) return false;
    }
    if (first < pending.size() && !cut(pending.size())) return false;

    std::unique_ptr<Unit> end = new_unit(shared);
    end->kind = Unit::Kind::table_end;
    end->table = index;
    end->bytes = table.header.size() + 1;
    end->done = true;
    return hand_on(shared, std::move(end));
}

}  // namespace

void cut_inputs(Shared& shared) {
    const CastList& casts = shared.inputs.casts;
    bool going = true;
    for (std::size_t first = 0; going && first < casts.size(); first += FILES_PER_UNIT) {
        std::unique_ptr<Unit> unit = new_unit(shared);
        unit->first = first;
        unit->count = std::min(FILES_PER_UNIT, casts.size() - first);
        going = hand_on(shared, std::move(unit));
    }
    for (std::size_t t = 0; going && t < shared.inputs.tables.size(); ++t) going = cut_table(shared, t);
    std::scoped_lock guard(shared.lock);
    shared.cutting_done = true;
    shared.work_ready.notify_all();
    shared.unit_done.notify_one();
}

}  // namespace batch

// The run: one thread cuts the inputs into units of whole casts, the workers compute them, and the
// main thread commits the units in input order (table rows appended, failures named) and draws the
// progress. At most a few units per worker are in flight, so memory stays bounded whatever the
// number of casts, and the outputs are the same whatever the number of workers.
#include "batch/run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "batch/csv.hpp"
#include "batch/progress.hpp"
#include "batch/velocities.hpp"
#include "platform/platform.hpp"
#include "pycnova/pycnova.hpp"

namespace batch {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FILES_PER_UNIT = 16;
constexpr std::size_t UNIT_BYTES = std::size_t{128} * 1024;   // rows of whole casts per unit, at least
constexpr std::size_t READ_BYTES = std::size_t{1024} * 1024;  // one read of a table
constexpr std::size_t FILE_BLOCK = std::size_t{16} * 1024;    // one read of a cast file
constexpr std::string_view COMPUTED_COLUMNS =
    ",density,pressure,reference_density,specific_volume_anomaly,geopotential_anomaly";

// A piece of the work, and what it gave.
struct Unit {
    enum class Kind { casts, rows, table_start, table_end };
    Kind kind = Kind::casts;
    std::size_t first = 0, count = 0;  // casts: the cast files [first, first + count)
    std::size_t table = 0;             // rows and table_*: the table
    std::string text;                  // rows: whole rows of whole casts, line ends included
    std::int64_t first_line = 0;       // rows: the line of the first row
    std::uint64_t first_cast = 0;      // rows: the ordinal in its table of the first cast, from 1
    std::uint64_t bytes = 0;           // input bytes covered, for the progress

    std::string csv;       // rows: the result rows
    SectionPart section;   // rows, with --velocities: the stations and the velocities between them
    std::string messages;  // one line per failed cast, in order
    std::uint64_t casts = 0, levels = 0, failed = 0;
    bool done = false;
};

// The scratch of one worker, kept from cast to cast.
struct Worker {
    std::vector<double> z, s, t, rho, pres, rhoo, delta, d;
    std::vector<Field> fields;
    std::vector<std::string_view> rows;
    std::vector<std::int64_t> lines;
    std::string bytes;  // the cast file being read
};

struct Shared {
    const Options& options;
    const Inputs& inputs;
    std::mutex lock;
    std::condition_variable work_ready, unit_done, room;
    std::deque<std::unique_ptr<Unit>> order;   // every unit in flight, in input order
    std::deque<Unit*> queue;                   // units waiting for a worker
    std::vector<std::unique_ptr<Unit>> spare;  // committed units, kept for their room
    bool cutting_done = false;
    std::atomic<bool> stop{false};
    std::size_t limit = 0;  // units in flight at most

    Shared(const Options& o, const Inputs& i) : options(o), inputs(i) {}
};

void resize(Worker& w, std::size_t n) {
    for (std::vector<double>* v : {&w.z, &w.s, &w.t, &w.rho, &w.pres, &w.rhoo, &w.delta, &w.d}) v->resize(n);
}

// The results go through spans over w's arrays, which cppcheck does not follow.
// cppcheck-suppress constParameter
bool compute(Worker& w) {
    return pycnova::compute_profile({w.z, w.s, w.t}, {w.rho, w.pres, w.rhoo, w.delta, w.d});
}

std::string table_of(const Worker& w) { return pycnova::render_table({w.z, w.s, w.t, w.rho, w.pres, w.d}); }

void fail(Unit& unit, const std::string& where, const pycnova::Error& error) {
    unit.messages += failure_line(where, error);
    ++unit.failed;
}

pycnova::Error catalogue_error(int number) {
    pycnova::Error error;
    error.number = number;
    error.text = pycnova::error_text(number);
    return error;
}

// ---- Cast files ----------------------------------------------------------------------------------

void compute_files(Shared& shared, Unit& unit, Worker& w) {
    for (std::size_t i = unit.first; i < unit.first + unit.count && !shared.stop; ++i) {
        const CastFile& cast = shared.inputs.casts[i];
        const fs::path input = cast.input, result = cast.result;
        const std::string where = shown(input);
        ++unit.casts;
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            fail(unit, where, catalogue_error(30));
            continue;
        }
        w.bytes.clear();
        for (;;) {  // a block at a time: a cast file is a few kilobytes
            const std::size_t had = w.bytes.size();
            w.bytes.resize(had + FILE_BLOCK);
            in.read(w.bytes.data() + had, static_cast<std::streamsize>(FILE_BLOCK));
            w.bytes.resize(had + static_cast<std::size_t>(in.gcount()));
            if (!in) break;
        }
        if (in.bad()) {
            fail(unit, where, catalogue_error(39));
            continue;
        }
        pycnova::ReadResult read = pycnova::read_cast(w.bytes, shared.options.levels);
        if (read.error) {
            fail(unit, where, read.error);
            continue;
        }
        const std::size_t n = read.cast.z.size();
        resize(w, n);
        w.z.swap(read.cast.z);
        w.s.swap(read.cast.s);
        w.t.swap(read.cast.t);
        compute(w);
        if (const int error = write_whole_file(result, table_of(w))) {
            fail(unit, where + " -> " + shown(result), catalogue_error(error));
            continue;
        }
        unit.levels += n;
    }
}

// ---- Tables --------------------------------------------------------------------------------------

// The value of the cast column of a row, or empty when the row has too few fields.
std::string_view cast_id(std::string_view row, std::size_t column, std::string& scratch) {
    return field_value(field_at(row, column), scratch);
}

bool is_blank_row(std::string_view row) { return row.find_first_not_of(" \t\r") == std::string_view::npos; }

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

// One cast of a table: rows w.rows at lines w.lines.
void compute_cast(Shared& shared, Unit& unit, Worker& w, std::string_view id, std::uint64_t ordinal,
                  std::int64_t next_line) {
    const Table& table = shared.inputs.tables[unit.table];
    const std::string where = shown(table.input) + ": cast " + std::string(id);
    ++unit.casts;
    const std::size_t given = w.rows.size();
    const std::int32_t levels = shared.options.levels;
    if (levels != pycnova::ALL_LEVELS && given < static_cast<std::size_t>(levels)) {
        pycnova::Error error = catalogue_error(24);
        error.line = next_line;
        error.level = static_cast<std::int32_t>(given + 1);
        fail(unit, where, error);
        return;
    }
    const std::size_t n = levels == pycnova::ALL_LEVELS ? given : static_cast<std::size_t>(levels);
    resize(w, n);
    const std::size_t columns[] = {table.depth_column, table.salinity_column, table.temperature_column};
    for (std::size_t k = 0; k < n; ++k) {
        split_fields(w.rows[k], w.fields);
        double* const targets[] = {&w.z[k], &w.s[k], &w.t[k]};
        for (std::size_t c = 0; c < 3; ++c) {
            pycnova::Error error;
            if (columns[c] >= w.fields.size()) {
                error = catalogue_error(59);
                error.column = static_cast<std::int64_t>(w.rows[k].size() + 1);
            } else if (!field_number(w.fields[columns[c]].raw, *targets[c])) {
                error = catalogue_error(64);
                error.column = static_cast<std::int64_t>(w.fields[columns[c]].column);
                std::string scratch;
                error.token = std::string(field_value(w.fields[columns[c]].raw, scratch)).substr(0, 64);
            }
            if (error) {
                error.line = w.lines[k];
                error.level = static_cast<std::int32_t>(k + 1);
                fail(unit, where, error);
                return;
            }
        }
    }
    compute(w);
    if (!table.tables_dir.empty()) {
        const fs::path path = table.tables_dir / cast_table_name(ordinal, id);
        if (const int error = write_whole_file(path, table_of(w))) {
            fail(unit, where + " -> " + shown(path), catalogue_error(error));
            return;
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::string_view row = w.rows[k];
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        unit.csv += row;
        for (const double x : {w.rho[k], w.pres[k], w.rhoo[k], w.delta[k], w.d[k]}) {
            unit.csv += ',';
            append_shortest(unit.csv, x);
        }
        unit.csv += '\n';
    }
    unit.levels += n;
}

// A cast of a table, and with --velocities the station it makes (or the gap it leaves).
void cast_with_position(Shared& shared, Unit& unit, Worker& w, std::string_view id, std::uint64_t ordinal,
                        std::int64_t next_line) {
    const std::uint64_t failed = unit.failed;
    compute_cast(shared, unit, w, id, ordinal, next_line);
    const Table& table = shared.inputs.tables[unit.table];
    if (table.velocities.empty()) return;
    if (unit.failed != failed) {
        break_section(unit.section, id);
        return;
    }
    const std::size_t n = w.z.size();
    add_station(unit.section, id, std::span(w.rows).first(n), table, w.z, w.s, w.t, w.fields);
}

void compute_rows(Shared& shared, Unit& unit, Worker& w) {
    const Table& table = shared.inputs.tables[unit.table];
    const std::string_view text = unit.text;
    unit.csv.reserve(4 * text.size());  // the rows and five numbers of about 18 characters each
    std::string scratch;
    std::string id;
    std::uint64_t ordinal = unit.first_cast;
    std::int64_t line = unit.first_line;
    w.rows.clear();
    w.lines.clear();
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t extra = 0;
        std::size_t end = row_end(text, pos, extra);
        if (end == std::string_view::npos) end = text.size();  // the last row of a table without a line end
        const std::string_view row = text.substr(pos, end - pos);
        const std::int64_t row_line = line;
        line += 1 + static_cast<std::int64_t>(extra);
        pos = end + 1;
        if (is_blank_row(row)) continue;
        const std::string_view row_id = cast_id(row, table.cast_column, scratch);
        if (!w.rows.empty() && row_id != id) {
            if (shared.stop) return;
            cast_with_position(shared, unit, w, id, ordinal++, row_line);
            w.rows.clear();
            w.lines.clear();
        }
        if (w.rows.empty()) id = row_id;
        w.rows.push_back(row);
        w.lines.push_back(row_line);
    }
    if (!w.rows.empty()) cast_with_position(shared, unit, w, id, ordinal, line);
    if (!table.velocities.empty()) compute_pairs(unit.section);
}

// ---- Cutting the inputs into units ---------------------------------------------------------------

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
            const std::string_view row_id = cast_id(row, table.cast_column, scratch);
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

void cut_inputs(Shared& shared) {
    const std::vector<CastFile>& casts = shared.inputs.casts;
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

void work(Shared& shared) {
    Worker w;
    for (;;) {
        Unit* unit = nullptr;
        {
            std::unique_lock guard(shared.lock);
            shared.work_ready.wait(
                guard, [&] { return !shared.queue.empty() || shared.cutting_done || shared.stop; });
            if (shared.queue.empty() || shared.stop) return;
            unit = shared.queue.front();
            shared.queue.pop_front();
        }
        if (unit->kind == Unit::Kind::casts)
            compute_files(shared, *unit, w);
        else
            compute_rows(shared, *unit, w);
        std::scoped_lock guard(shared.lock);
        unit->done = true;
        shared.unit_done.notify_one();
    }
}

// ---- Committing in order -------------------------------------------------------------------------

struct Commit {
    std::vector<ResultFile> results;       // one per table
    std::vector<bool> writing;             // the table's result is open
    std::vector<VelocityFile> velocities;  // one per table, open with --velocities
    Totals totals;
    Progress progress;
};

void say(Commit& c, std::string_view text) {
    if (text.empty()) return;
    clear_progress(c.progress);
    (void)platform::write_stream(platform::Stream::error, text);
}

// When `reason` is not empty: the table's velocities are abandoned, named with the reason, and
// count as one failure.
void velocities_not_written(const Inputs& inputs, Commit& c, std::size_t table, const std::string& reason) {
    if (reason.empty()) return;
    const Table& t = inputs.tables[table];
    abandon_result(c.velocities[table].file);
    c.velocities[table].writing = false;
    say(c, "pycnova-batch: " + shown(t.input) + " -> " + shown(t.velocities) + ": not written: " + reason +
               "\n");
    ++c.totals.failed;
}

void commit(const Inputs& inputs, Commit& c, Unit& unit) {
    switch (unit.kind) {
        case Unit::Kind::table_start: {
            const Table& table = inputs.tables[unit.table];
            const int error = open_result(c.results[unit.table], table.result);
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
        case Unit::Kind::casts:
            break;
    }
    say(c, unit.messages);
    c.totals.casts += unit.casts;
    c.totals.levels += unit.levels;
    c.totals.failed += unit.failed;
    if (unit.kind == Unit::Kind::casts)
        advance_progress(c.progress, unit.casts, 0, 0);
    else
        advance_progress(c.progress, 0, unit.casts, unit.bytes);
}

}  // namespace

Totals run(const Options& options, const Inputs& inputs) {
    Shared shared(options, inputs);
    shared.limit = std::size_t{options.jobs} + 2;  // one per worker, one being cut, one being committed
    Commit c;
    c.results.resize(inputs.tables.size());
    c.writing.assign(inputs.tables.size(), false);
    c.velocities.resize(inputs.tables.size());
    std::uint64_t table_bytes = 0;
    for (const Table& t : inputs.tables) table_bytes += t.size;
    start_progress(c.progress, inputs.casts.size(), table_bytes);

    platform::note_interrupts();
    std::thread cutter(cut_inputs, std::ref(shared));
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < options.jobs; ++i) workers.emplace_back(work, std::ref(shared));

    std::unique_lock guard(shared.lock);
    for (;;) {
        shared.unit_done.wait_for(guard, std::chrono::milliseconds(100), [&] {
            return (!shared.order.empty() && shared.order.front()->done) ||
                   (shared.cutting_done && shared.order.empty());
        });
        if (platform::interrupted()) {
            shared.stop = true;
            break;
        }
        while (!shared.order.empty() && shared.order.front()->done) {
            std::unique_ptr<Unit> unit = std::move(shared.order.front());
            shared.order.pop_front();
            shared.room.notify_one();
            guard.unlock();
            commit(inputs, c, *unit);
            guard.lock();
            shared.spare.push_back(std::move(unit));
        }
        if (shared.cutting_done && shared.order.empty()) break;
        guard.unlock();
        draw_progress(c.progress);
        guard.lock();
    }
    shared.work_ready.notify_all();
    shared.room.notify_all();
    guard.unlock();
    cutter.join();
    for (std::thread& t : workers) t.join();

    if (shared.stop) {
        // Nothing more is committed: a table's result stays absent, a cast file's is whole or absent.
        for (std::size_t t = 0; t < inputs.tables.size(); ++t)
            if (c.writing[t]) abandon_result(c.results[t]);
        for (VelocityFile& v : c.velocities)
            if (v.writing) abandon_result(v.file);
        c.totals.interrupted = true;
    }
    clear_progress(c.progress);
    return c.totals;
}

}  // namespace batch

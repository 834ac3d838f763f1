// The stages of a run and what passes between them. One thread cuts the inputs into units of whole
// casts (cut.cpp), the workers compute them (compute.cpp), and the main thread commits the units in
// input order (commit.cpp: table rows appended, failures named) and draws the progress (run.cpp).
// At most a few units per worker are in flight, so memory stays bounded whatever the number of
// casts, and the outputs are the same whatever the number of workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch/inputs/inputs.hpp"
#include "batch/inputs/table_rows.hpp"
#include "batch/options.hpp"
#include "batch/outputs/result_file.hpp"
#include "batch/outputs/velocities.hpp"
#include "batch/run/failure.hpp"
#include "batch/run/progress.hpp"
#include "batch/run/run.hpp"

namespace batch {

// A piece of the work, and what it gave.
struct Unit {
    enum class Kind { casts, rows, table_start, table_end, stations };
    Kind kind = Kind::casts;
    std::size_t first = 0, count = 0;     // casts and stations: the files [first, first + count)
    std::size_t table = 0;                // rows and table_*: the table
    std::string text;                     // rows: the lines of whole casts, each with a LF
    std::int64_t first_line = 0;          // rows: the line of the first row
    std::vector<std::int64_t> cut_lines;  // rows: the lines longer than the bound, in their first bytes
    // rows: the blank lines, which `text` leaves out: before the line at `at` in `text`, `count` of them
    struct Blanks {
        std::size_t at;
        std::int64_t count;
    };
    std::vector<Blanks> blanks;
    // rows: the casts whose rows were more than memory held: the cast that starts at `at` in `text`,
    // of which only its first row is held, ran out at `line`
    struct Lost {
        std::size_t at;
        std::int64_t line;
    };
    std::vector<Lost> lost;
    std::uint64_t first_cast = 0;  // rows, with --tables: the ordinal in its table of the first cast
    std::uint64_t bytes = 0;       // input bytes covered, for the progress

    std::string csv;       // rows: the result rows
    SectionPart section;   // rows, with --velocities: the stations and the velocities between them
    std::string messages;  // one line per failed cast, in order
    std::string lasting;   // the line of a failure that stops the run, when there was one
    IoFailure failure;     // table_end: the failure to open or read the table, when there was one
    std::uint64_t casts = 0, levels = 0, failed = 0;
    std::uint64_t without_reference = 0, empty = 0, with_reference = 0;
    bool out_of_memory = false;  // the worker ran out of memory in naming a failure: the rest of it failed
    bool done = false;
};

// The scratch of one worker, kept from cast to cast.
struct Worker {
    std::vector<double> z, s, t, rho, pres, rhoo, delta, d;
    pycnova::StationLevels station;  // a station's valid levels, with the options
    std::vector<csv::Field> fields;
    std::vector<std::string_view> rows;
    std::vector<std::int64_t> lines;
    std::vector<char> out;               // a table's cast: its result rows, before they join the unit's
    platform::NativeText input, result;  // the paths of the cast file being computed
};

struct Shared {
    const Options& options;
    const Inputs& inputs;
    Cruise* cruise;  // the .cnv stations, each filled by the worker that computes it
    std::mutex lock;
    std::condition_variable work_ready, unit_done, room;
    std::deque<std::unique_ptr<Unit>> order;   // every unit in flight, in input order
    std::deque<Unit*> queue;                   // units waiting for a worker
    std::vector<std::unique_ptr<Unit>> spare;  // committed units, kept for their room
    bool cutting_done = false;
    bool cut_out_of_memory = false;  // memory held no unit for the next input: the run stopped there
    std::atomic<bool> stop{false};
    std::size_t limit = 0;  // units in flight at most

    Shared(const Options& o, const Inputs& i, Cruise* c) : options(o), inputs(i), cruise(c) {}
};

// Computes the casts of `unit` with the scratch `w`: results written, rows and failures kept in the
// unit for the commit.
void compute_unit(Shared& shared, Unit& unit, Worker& w);

// Cuts every input into units and hands them on, in input order, until done or stopped.
void cut_inputs(Shared& shared);

// What the commit holds from unit to unit.
struct Commit {
    std::vector<ResultFile> results;       // one per table
    std::vector<VelocityFile> velocities;  // one per table, open with --velocities
    Totals totals;
    Progress progress;
    std::string lasting;    // the failure that stopped the run, once named
    bool stopping = false;  // the run is stopping: no table result is written to any more
};

// Commits one unit: its table's result opened, appended to or finished, its failures named, the
// totals and the progress advanced. A failure that stops the run is named once and kept in
// `c.lasting`.
void commit(const Inputs& inputs, Commit& c, Unit& unit);

// After a stop: every table result still open abandoned.
void abandon_tables(Commit& c);

}  // namespace batch

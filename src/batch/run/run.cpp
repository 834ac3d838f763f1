// The run: the cutting thread, the workers and the commit on the main thread, and how an interrupt
// stops them (see pipeline.hpp).
#include "batch/run/run.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "batch/inputs/inputs.hpp"
#include "batch/options.hpp"
#include "batch/run/cruise.hpp"
#include "batch/run/pipeline.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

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
        try {
            compute_unit(shared, *unit, w);
        } catch (const std::bad_alloc&) {  // even a failure's words did not fit: named at the commit
            w = Worker{};
            if (unit->kind == Unit::Kind::stations)
                shared.cruise->stations[unit->first].out_of_memory = true;  // one station a unit
            else
                unit->out_of_memory = true;
        }
        std::scoped_lock guard(shared.lock);
        unit->done = true;
        shared.unit_done.notify_one();
    }
}

// Commits every unit at the front of the order that is done.
void commit_done(Shared& shared, Commit& c, std::unique_lock<std::mutex>& guard) {
    while (!shared.order.empty() && shared.order.front()->done) {
        std::unique_ptr<Unit> unit = std::move(shared.order.front());
        shared.order.pop_front();
        shared.room.notify_one();
        guard.unlock();
        commit(shared.inputs, c, *unit);
        guard.lock();
        shared.spare.push_back(std::move(unit));
    }
}

}  // namespace

Totals run(const Options& options, const Inputs& inputs, Cruise& cruise) {
    Shared shared(options, inputs, &cruise);
    // A cruise alone has a unit per station: no more workers than stations.
    const unsigned jobs =
        inputs.casts.size() == 0 && inputs.tables.empty()
            ? static_cast<unsigned>(std::clamp<std::size_t>(cruise.stations.size(), 1, options.jobs))
            : options.jobs;
    // Two per worker, one being cut and one being committed: a worker held up in the middle of a
    // unit (its core taken by the cutter or the commit) keeps every later unit from being committed,
    // and the others go on with units of their own meanwhile, where one each would leave them idle.
    shared.limit = 2 * std::size_t{jobs} + 2;
    Commit c;
    c.results.resize(inputs.tables.size());
    c.velocities.resize(inputs.tables.size());
    std::uint64_t table_bytes = 0;
    for (const Table& t : inputs.tables) table_bytes += t.size;
    start_progress(c.progress, inputs.casts.size() + cruise.stations.size(), table_bytes);

    platform::note_interrupts();
    // A thread the system refuses is named, never the end of the process: the run goes on with the
    // workers it has, or stops cleanly without a cutter or a worker.
    std::thread cutter;
    std::vector<std::thread> workers;
    std::string refused;
    try {
        cutter = std::thread(cut_inputs, std::ref(shared));
        for (unsigned i = 0; i < jobs; ++i) workers.emplace_back(work, std::ref(shared));
    } catch (const std::system_error& e) {
        refused = e.code().message();
    }
    if (!refused.empty()) {
        const bool going = cutter.joinable() && !workers.empty();
        (void)platform::write_stream(platform::Stream::error,
                                     "pycnova-batch: " + std::to_string(going ? workers.size() : 0) + " of " +
                                         std::to_string(jobs) + " worker threads started (" + refused + ")" +
                                         (going ? ", going on with them\n" : ", stopping\n"));
        if (!going) {
            std::scoped_lock guard(shared.lock);
            shared.stop = true;
            c.totals.failed_to_start = true;
        }
    }

    std::unique_lock guard(shared.lock);
    for (;;) {
        shared.unit_done.wait_for(guard, std::chrono::milliseconds(100), [&] {
            return (!shared.order.empty() && shared.order.front()->done) ||
                   (shared.cutting_done && shared.order.empty()) || shared.stop;
        });
        if (platform::interrupted()) shared.stop = true;
        if (shared.stop) break;  // interrupted, or a worker met a failure that stops the run
        commit_done(shared, c, guard);
        if (c.stopping) shared.stop = true;  // the commit met one
        if (shared.stop || (shared.cutting_done && shared.order.empty())) break;
        guard.unlock();
        draw_progress(c.progress);
        guard.lock();
    }
    shared.work_ready.notify_all();
    shared.room.notify_all();
    guard.unlock();
    if (cutter.joinable()) cutter.join();
    for (std::thread& t : workers) t.join();

    if (shared.stop) {
        // What the workers finished is committed too, so that the summary counts every result that
        // exists; nothing more is written to a table, whose result stays absent (or as it was).
        c.stopping = true;
        guard.lock();
        commit_done(shared, c, guard);
        guard.unlock();
        abandon_tables(c);
        c.totals.interrupted = platform::interrupted();
        c.totals.stopped = !c.lasting.empty() || shared.cut_out_of_memory;
        if (shared.cut_out_of_memory)
            (void)platform::write_stream(platform::Stream::error,
                                         "pycnova-batch: out of memory for the next input: the run stops\n");
    }
    clear_progress(c.progress);
    return c.totals;
}

}  // namespace batch

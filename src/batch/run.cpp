// The run: the cutting thread, the workers and the commit on the main thread, and how an interrupt
// stops them (see pipeline.hpp).
#include "batch/run.hpp"

#include <chrono>
#include <thread>

#include "batch/pipeline.hpp"
#include "platform/platform.hpp"

namespace batch {

namespace {

// One Worker lasts for the whole thread, so its buffers are reused from unit to unit.
void work(Shared& shared) {
    Worker w;
    for (;;) {
        Unit* unit = nullptr;
        {
            std::unique_lock guard(shared.lock);
            shared.work_ready.wait(
                guard, [&] { return !shared.queue.empty() || shared.cutting_done || shared.stop; });
            // An empty queue after the wait means that cutting is over. On a stop, units still
            // queued are left uncomputed.
            if (shared.queue.empty() || shared.stop) return;
            unit = shared.queue.front();
            shared.queue.pop_front();
        }
        compute_unit(shared, *unit, w);
        std::scoped_lock guard(shared.lock);
        // Set under the lock because the main thread tests it there. From then on the unit belongs
        // to the commit, and the worker must not touch it.
        unit->done = true;
        shared.unit_done.notify_one();
    }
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
        // The timeout lets an interrupt be noticed and the bar move even while no unit finishes.
        shared.unit_done.wait_for(guard, std::chrono::milliseconds(100), [&] {
            return (!shared.order.empty() && shared.order.front()->done) ||
                   (shared.cutting_done && shared.order.empty());
        });
        if (platform::interrupted()) {
            // Set while the lock is held, so a worker cannot test the flag, miss the change and
            // then sleep through the wake-up below.
            shared.stop = true;
            break;
        }
        // Only the front is taken: if the second unit finishes before the first, it waits, which
        // keeps the output in input order.
        while (!shared.order.empty() && shared.order.front()->done) {
            std::unique_ptr<Unit> unit = std::move(shared.order.front());
            shared.order.pop_front();
            shared.room.notify_one();
            // Committing may write files, so the lock is released and workers can go on taking and
            // finishing units. The unit was moved out of the shared queue first, and c is used by
            // this thread alone.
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
    // A woken thread must take the lock again before it can leave its wait, so joining with it
    // held would deadlock.
    guard.unlock();
    cutter.join();
    for (std::thread& t : workers) t.join();

    // The other threads have been joined, so the flag can be read without the lock.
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

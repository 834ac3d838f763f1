// A run over the inputs: the worker pool, results in order, progress and the summary.
#pragma once

#include "batch/inputs/inputs.hpp"
#include "batch/options.hpp"

namespace batch {

// Totals of a run, for the summary line.
struct Totals {
    std::uint64_t casts = 0, levels = 0, failed = 0;
    std::uint64_t without_reference = 0, empty = 0;  // casts computed without an anomaly
    std::uint64_t with_reference = 0;                // and with one, under the profile's options
    std::uint64_t out_of_range = 0;                  // levels the range rule made missing
    std::uint64_t flagged = 0;                       // levels the quality rule made missing
    bool interrupted = false;
    bool stopped = false;          // a failure that every later result would meet stopped the run
    bool failed_to_start = false;  // the system gave no thread to cut or compute with
};

struct Cruise;

// Computes every cast of `inputs` with `options.jobs` workers, writes every result, names every
// failure on standard error in input order, and shows progress on a terminal. The stations of
// `cruise` are computed by the same workers, their failures and totals kept in each station for
// the cruise to name in its own order (cruise.hpp).
Totals run(const Options& options, const Inputs& inputs, Cruise& cruise);

}  // namespace batch

// Progress on a terminal (casts done of total, rate, time left) and the summary line of a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace batch {

struct Progress {
    bool on_terminal = false;
    std::uint64_t files = 0, table_bytes = 0;  // cast files, and bytes of tables, to do
    std::uint64_t done_files = 0, done_table_casts = 0, done_table_bytes = 0;
    std::chrono::steady_clock::time_point start, last_drawn;
    bool drawn = false;  // a bar stands on the terminal's last line
    int width = 0;       // the characters of the bar's line as drawn
};

void start_progress(Progress& progress, std::uint64_t files, std::uint64_t table_bytes);
void advance_progress(Progress& progress, std::uint64_t files, std::uint64_t table_casts,
                      std::uint64_t table_bytes);

// Redraws the bar on standard error when it is a terminal, at most ten times a second.
void draw_progress(Progress& progress);

// Removes the bar, so that a message or the summary takes its line.
void clear_progress(Progress& progress);

// "pycnova-batch: 100000 casts, 9800000 levels, 0 failed, 9.87 s, 10132 casts/s" and a line end;
// after "failed", "N without the reference" and "N empty" where given (the run's options can have
// such casts), "N levels flagged" and "N levels out of range" where the quality and range rules
// made any missing, and "(no cast spans it)" after "N without the reference" where `unspanned`
// says that no cast was computed with the reference.
std::string summary_line(std::uint64_t casts, std::uint64_t levels, std::uint64_t failed, double seconds,
                         bool interrupted, std::optional<std::uint64_t> without_reference = std::nullopt,
                         std::optional<std::uint64_t> empty = std::nullopt, std::uint64_t out_of_range = 0,
                         std::uint64_t flagged = 0, bool unspanned = false);

}  // namespace batch

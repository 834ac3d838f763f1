// The progress bar and the summary line.
#include "batch/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/platform.hpp"

namespace batch {

namespace {

constexpr int BAR_WIDTH = 30;
// The run's main loop may ask for a redraw after every wake-up; this interval keeps the terminal
// writes to about ten a second.
constexpr auto REDRAW = std::chrono::milliseconds(100);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Counts of the run, each named where it is passed.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void start_progress(Progress& progress, std::uint64_t files, std::uint64_t table_bytes) {
    // Asked once per run. When the error stream is redirected, draw_progress returns at once, so a
    // log gets no bar.
    progress.on_terminal = platform::is_terminal(platform::Stream::error);
    progress.files = files;
    progress.table_bytes = table_bytes;
    progress.start = std::chrono::steady_clock::now();
}

// Counts of the run, each named where it is passed.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void advance_progress(Progress& progress, std::uint64_t files, std::uint64_t table_casts,
                      std::uint64_t table_bytes) {
    progress.done_files += files;
    progress.done_table_casts += table_casts;
    progress.done_table_bytes += table_bytes;
}

void draw_progress(Progress& progress) {
    if (!progress.on_terminal) return;
    const auto now = std::chrono::steady_clock::now();
    // The interval counts only while a bar is on screen: the first draw, and the one after
    // clear_progress, go ahead at once.
    if (progress.drawn && now - progress.last_drawn < REDRAW) return;
    progress.last_drawn = now;

    // The casts of a table are known once it has been read: until then, estimated from its bytes.
    const bool exact = progress.table_bytes == 0;
    const std::uint64_t done = progress.done_files + progress.done_table_casts;
    double total = double(progress.files);
    // A table's total is scaled from the casts found so far. With 10 files, 1000 table bytes and
    // 200 casts in the first 250 bytes, the total is 10 + 200 * 1000 / 250 = 810. Before any table
    // bytes are done there is no ratio to take, and the total is the files alone.
    if (progress.done_table_bytes > 0)
        total += double(progress.done_table_casts) * double(progress.table_bytes) /
                 double(progress.done_table_bytes);
    // The clamp is needed because an estimated total can fall below the casts already done. A
    // total of zero gives an empty bar instead of a division by zero.
    const double fraction = total > 0 ? std::clamp(double(done) / total, 0.0, 1.0) : 0.0;
    const double elapsed = seconds_since(progress.start);
    const double rate = elapsed > 0 ? double(done) / elapsed : 0;
    // Assumes the rest goes at the average pace so far: 30 s for a quarter of the work leaves 30 *
    // 0.75 / 0.25 = 90 s, shown as 1:30.
    const long left = fraction > 0 ? std::lround(elapsed * (1 - fraction) / fraction) : 0;

    char bar[BAR_WIDTH + 1];
    // Rounded down, so the last cell fills only when the fraction reaches 1.
    const int filled = static_cast<int>(fraction * BAR_WIDTH);
    for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = '\0';
    char line[160];
    const int n =
        std::snprintf(line, sizeof line, "\r[%s] %llu/%s%llu casts  %.0f casts/s  %ld:%02ld left", bar,
                      static_cast<unsigned long long>(done), exact ? "" : "~",
                      static_cast<unsigned long long>(std::llround(total)), rate, left / 60, left % 60);
    // The line starts with a carriage return and has no line end, so each draw overwrites the one
    // before it.
    if (n > 0) (void)platform::write_stream(platform::Stream::error, {line, static_cast<std::size_t>(n)});
    progress.drawn = true;
}

void clear_progress(Progress& progress) {
    // With no bar on screen nothing is written, so this may be called ahead of any message.
    if (!progress.drawn) return;
    constexpr std::string_view BLANK_LINE =
        "\r                                                                              \r";
    (void)platform::write_stream(platform::Stream::error, BLANK_LINE);
    progress.drawn = false;
}

// An absent optional leaves its count out of the line, while one that holds zero is still printed,
// as in ", 0 empty".
std::string summary_line(std::uint64_t casts, std::uint64_t levels, std::uint64_t failed, double seconds,
                         bool interrupted, std::optional<std::uint64_t> without_reference,
                         std::optional<std::uint64_t> empty) {
    std::string counts;
    if (without_reference) counts += ", " + std::to_string(*without_reference) + " without the reference";
    if (empty) counts += ", " + std::to_string(*empty) + " empty";
    char line[300];
    const double rate = seconds > 0 ? double(casts) / seconds : 0;
    const int n = std::snprintf(
        line, sizeof line, "pycnova-batch: %llu casts, %llu levels, %llu failed%s, %.2f s, %.0f casts/s%s\n",
        static_cast<unsigned long long>(casts), static_cast<unsigned long long>(levels),
        static_cast<unsigned long long>(failed), counts.c_str(), seconds, rate,
        interrupted ? ", interrupted" : "");
    // A formatting error makes n negative, which gives an empty string.
    return {line, n > 0 ? static_cast<std::size_t>(n) : 0};
}

}  // namespace batch

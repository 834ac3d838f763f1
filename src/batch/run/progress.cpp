// The progress bar and the summary line.
#include "batch/run/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/platform.hpp"

namespace batch {

namespace {

constexpr int BAR_WIDTH = 30;        // the bar's marks at most
constexpr int BAR_LEAST = 10;        // a bar with room for fewer is left out
constexpr int DEFAULT_COLUMNS = 80;  // a terminal that does not say its width
constexpr auto REDRAW = std::chrono::milliseconds(100);

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string printed(const char* format, auto... values) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, values...);
    return {text, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof text - 1) : 0};
}

// What the bar's line tells: the fraction done and the three texts after the bar.
struct BarText {
    double fraction;
    std::string count, rate, left;  // "12/~300 casts", "41 casts/s", "0:07 left"
};

// The line of the bar in `room` characters: "[####....] 12/~300 casts  41 casts/s  0:07 left", the
// rate given up first as the room narrows, then the bar, then the time left, the count cut last.
std::string bar_line(const BarText& bar_text, int room) {
    std::string full = bar_text.count + "  " + bar_text.rate + "  " + bar_text.left;
    std::string timed = bar_text.count + "  " + bar_text.left;
    for (const std::string* text : {&full, &timed}) {
        const int bar = std::min(BAR_WIDTH, room - 3 - static_cast<int>(text->size()));
        if (bar < BAR_LEAST) continue;
        const int filled = static_cast<int>(bar_text.fraction * bar);
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "[" + std::string.
        std::string line(1, '[');
        line.append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(bar - filled), '.');
        line += "] ";
        line += *text;
        return line;
    }
    if (static_cast<int>(timed.size()) <= room) return timed;
    return bar_text.count.substr(0, static_cast<std::size_t>(std::max(room, 0)));
}

}  // namespace

// Counts of the run, each named where it is passed.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void start_progress(Progress& progress, std::uint64_t files, std::uint64_t table_bytes) {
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
    if (progress.drawn && now - progress.last_drawn < REDRAW) return;
    progress.last_drawn = now;

    // The casts of a table are known once it has been read: until then, estimated from its bytes.
    const bool exact = progress.table_bytes == 0;
    const std::uint64_t done = progress.done_files + progress.done_table_casts;
    double total = double(progress.files);
    if (progress.done_table_bytes > 0)
        total += double(progress.done_table_casts) * double(progress.table_bytes) /
                 double(progress.done_table_bytes);
    const double fraction = total > 0 ? std::clamp(double(done) / total, 0.0, 1.0) : 0.0;
    const double elapsed = seconds_since(progress.start);
    const double rate = elapsed > 0 ? double(done) / elapsed : 0;
    const long left = fraction > 0 ? std::lround(elapsed * (1 - fraction) / fraction) : 0;

    // The width is asked each time, so that the bar follows a resize; the last column is never
    // written, where a terminal would wrap.
    int columns = platform::terminal_columns(platform::Stream::error);
    if (columns <= 0) columns = DEFAULT_COLUMNS;
    const int room = columns - 1;
    std::string line(1, '\r');
    line += bar_line({fraction,
                      printed("%llu/%s%llu casts", static_cast<unsigned long long>(done), exact ? "" : "~",
                              static_cast<unsigned long long>(std::llround(total))),
                      printed("%.0f casts/s", rate), printed("%ld:%02ld left", left / 60, left % 60)},
                     room);
    // Blanks over what a longer line drawn before left, as far as the terminal is wide now.
    const int width = static_cast<int>(line.size()) - 1;
    if (width < std::min(progress.width, room))
        line.append(static_cast<std::size_t>(std::min(progress.width, room) - width), ' ');
    progress.width = width;
    (void)platform::write_stream(platform::Stream::error, line);
    progress.drawn = true;
}

void clear_progress(Progress& progress) {
    if (!progress.drawn) return;
    int columns = platform::terminal_columns(platform::Stream::error);
    if (columns <= 0) columns = DEFAULT_COLUMNS;
    const int blanks = std::min(progress.width, columns - 1);
    std::string line(1, '\r');
    line.append(static_cast<std::size_t>(std::max(blanks, 0)), ' ');
    line += '\r';
    (void)platform::write_stream(platform::Stream::error, line);
    progress.drawn = false;
    progress.width = 0;
}

std::string summary_line(std::uint64_t casts, std::uint64_t levels, std::uint64_t failed, double seconds,
                         bool interrupted, std::optional<std::uint64_t> without_reference,
                         std::optional<std::uint64_t> empty, std::uint64_t out_of_range,
                         std::uint64_t flagged, bool unspanned) {
    std::string counts;
    if (flagged > 0) counts += ", " + std::to_string(flagged) + " levels flagged";
    if (out_of_range > 0) counts += ", " + std::to_string(out_of_range) + " levels out of range";
    if (without_reference) counts += ", " + std::to_string(*without_reference) + " without the reference";
    if (without_reference && *without_reference > 0 && unspanned) counts += " (no cast spans it)";
    if (empty) counts += ", " + std::to_string(*empty) + " empty";
    char line[300];
    const double rate = seconds > 0 ? double(casts) / seconds : 0;
    const int n = std::snprintf(
        line, sizeof line, "pycnova-batch: %llu casts, %llu levels, %llu failed%s, %.2f s, %.0f casts/s%s\n",
        static_cast<unsigned long long>(casts), static_cast<unsigned long long>(levels),
        static_cast<unsigned long long>(failed), counts.c_str(), seconds, rate,
        interrupted ? ", interrupted" : "");
    return {line, n > 0 ? static_cast<std::size_t>(n) : 0};
}

}  // namespace batch

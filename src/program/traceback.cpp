// The traceback block: a header line and one line per frame of the reporting thread.
#include "program/traceback.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/equation_of_state.hpp"

using pycnova::detail::DENSITY;

namespace {

// The columns of the block: the header label is left-justified in `width`; a frame line fills
// the first width - 2 characters of each column with its field and two blanks.
struct Column {
    std::string_view label;
    std::size_t width;
};
constexpr Column IMAGE = {"Image", 19};      // module file name, left-justified, cut
constexpr Column PC = {"PC", 10};            // offset within the module, uppercase hexadecimal
constexpr Column ROUTINE = {"Routine", 19};  // left-justified, cut
constexpr Column LINE = {"Line", 12};        // right-justified, cut
constexpr Column SOURCE = {"Source", 19};    // source file name, as long as it is
constexpr Column COLUMNS[] = {IMAGE, PC, ROUTINE, LINE, SOURCE};
constexpr std::size_t GAP = 2;

constexpr std::string_view UNKNOWN = "Unknown";
constexpr std::string_view ABNORMAL_END = "\nStack trace terminated abnormally.\n";

// The program's own routines, the only frames that show routine, line and source, known by the
// address at which each begins. The driver is the program's entry's to give.
void (*driver_routine)() = nullptr;

template <typename Routine>
std::uintptr_t start_of(Routine* routine) {
    return reinterpret_cast<std::uintptr_t>(routine);
}

constexpr std::string_view BLANKS = "                   ";  // as wide as the widest column
static_assert(std::all_of(std::begin(COLUMNS), std::end(COLUMNS),
                          [](const Column& c) { return c.width <= BLANKS.size(); }));

struct Walk {
    ReportBuffer* report;
    bool full = false;  // a line was cut at the limit: nothing more is added
};

// `text` cut to `width` and padded with blanks to it, on the left or the right.
void put(Walk& walk, std::string_view text, std::size_t width, bool right_justified) {
    text = text.substr(0, width);
    const std::string_view pad = BLANKS.substr(0, width - text.size());
    if (!walk.full && right_justified) walk.full = !walk.report->append(pad);
    if (!walk.full) walk.full = !walk.report->append(text);
    if (!walk.full && !right_justified) walk.full = !walk.report->append(pad);
}

void put_gap(Walk& walk) { put(walk, {}, GAP, false); }

// The shown name of a frame's routine when it is one of the program's own, else empty.
std::string_view own_name(std::uintptr_t entry) {
    if (entry == 0) return {};
    if (driver_routine != nullptr && entry == start_of(driver_routine)) return "_MAIN__";
    if (entry == start_of(&DENSITY)) return "_DENSITY";
    return {};
}

void put_frame(const platform::Frame& frame, void* context) {
    Walk& walk = *static_cast<Walk*>(context);
    if (walk.full) return;

    // The offset's low 32 bits as uppercase hexadecimal digits, zero-filled.
    constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";
    constexpr std::size_t DIGITS = PC.width - GAP;
    char address[DIGITS];
    for (std::size_t i = 0; i < DIGITS; ++i)
        address[DIGITS - 1 - i] = HEX_DIGITS[(frame.offset >> (4 * i)) & 0xF];

    // Routine, line and source only for the program's own routines, and only what is known.
    const std::string_view routine = own_name(frame.entry);
    char digits[16];
    std::string_view line = UNKNOWN;
    if (!routine.empty() && frame.line > 0)
        line = {digits, static_cast<std::size_t>(
                            std::to_chars(digits, digits + sizeof digits, frame.line).ptr - digits)};
    const bool source_known = !routine.empty() && !frame.source.empty();

    put(walk, frame.module.empty() ? UNKNOWN : std::string_view(frame.module), IMAGE.width - GAP, false);
    put_gap(walk);
    put(walk, {address, DIGITS}, DIGITS, false);
    put_gap(walk);
    put(walk, routine.empty() ? UNKNOWN : routine, ROUTINE.width - GAP, false);
    put_gap(walk);
    put(walk, line, LINE.width - GAP, true);
    put_gap(walk);
    if (!walk.full) walk.full = !walk.report->append(source_known ? std::string_view(frame.source) : UNKNOWN);
    if (!walk.full) walk.full = !walk.report->append("\n");
}

}  // namespace

void set_traceback_driver(void (*driver)()) { driver_routine = driver; }

bool ReportBuffer::append(std::string_view text) {
    const std::size_t room = REPORT_LIMIT - size;
    const std::size_t n = std::min(room, text.size());
    if (n != 0) std::memcpy(data + size, text.data(), n);  // an empty view may have no data at all
    size += n;
    return n == text.size();
}

void append_traceback(ReportBuffer& report, StackWalker walk_stack) {
    Walk walk{&report};
    for (const Column& column : COLUMNS) put(walk, column.label, column.width, false);
    if (!walk.full) walk.full = !report.append("\n");
    const bool finished = walk_stack(put_frame, &walk);
    if (!finished && !walk.full) report.append(ABNORMAL_END);
}

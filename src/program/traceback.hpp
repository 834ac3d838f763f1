// The traceback block that follows the report line of an error or severe report.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.hpp"

// A report of at most REPORT_LIMIT bytes: appending past the limit cuts the text there.
struct ReportBuffer {
    static constexpr std::size_t REPORT_LIMIT = 16384;
    char data[REPORT_LIMIT];
    std::size_t size = 0;

    // Appends as much of `text` as fits; returns false when it had to be cut.
    bool append(std::string_view text);
    std::string_view view() const { return {data, size}; }
};

// The driver routine, whose frames the block names "_MAIN__" (DENSITY's it knows): given by the
// program's entry before the first report can be made.
void set_traceback_driver(void (*driver)());

// How the block learns the frames of the calling thread: platform::walk_stack, or a stand-in.
using StackWalker = bool (*)(platform::FrameVisitor visit, void* context);

// Appends the header line and one line per active frame of the calling thread, innermost first;
// "Stack trace terminated abnormally." when the walk could not finish. A line that does not fit in
// the report is cut at its limit and ends the block.
void append_traceback(ReportBuffer& report, StackWalker walk = platform::walk_stack);

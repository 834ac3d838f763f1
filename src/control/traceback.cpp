// The traceback block: a header line and one line per frame of the reporting thread.
#include "control/traceback.hpp"

#include <algorithm>
#include <cstring>

bool ReportBuffer::append(std::string_view text) {
    const std::size_t room = REPORT_LIMIT - size;
    const std::size_t n = std::min(room, text.size());
    std::memcpy(data + size, text.data(), n);
    size += n;
    return n == text.size();
}

void append_traceback(ReportBuffer& report) {
    report.append("Image              PC        Routine            Line        Source             \n");
}

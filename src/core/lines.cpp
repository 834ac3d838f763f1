// The lines of a text (lines.hpp).
#include "pycnova/lines.hpp"

#include <algorithm>

namespace pycnova {

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 16;

}  // namespace

// Reads a block after the bytes not yet handed out. False at the end or on a failed read.
bool TextLines::fill() {
    buffer_.erase(0, next_);
    next_ = 0;
    const std::size_t held = buffer_.size();
    buffer_.resize(held + BLOCK);
    const long got = stream_.read(stream_.context, buffer_.data() + held, BLOCK);
    buffer_.resize(held + static_cast<std::size_t>(std::max(got, 0L)));
    bytes_ = buffer_;
    if (got < 0) fault_ = LineFault::unreadable;
    at_end_ = got <= 0;
    return got > 0;
}

bool TextLines::get(std::string_view& line) {
    if (fault_ != LineFault::none) return false;
    std::size_t end = bytes_.find('\n', next_);
    while (streamed_ && end == std::string_view::npos && !at_end_) {
        const std::size_t searched = bytes_.size() - next_;
        if (searched > limit_ || !fill()) break;
        end = bytes_.find('\n', searched);
    }
    if (fault_ != LineFault::none) return false;
    if (streamed_ && (end == std::string_view::npos ? bytes_.size() : end) - next_ > limit_) {
        fault_ = LineFault::too_long;
        ++number_;
        return false;
    }
    if (next_ >= bytes_.size()) return false;
    if (end == std::string_view::npos) end = bytes_.size();
    line = bytes_.substr(next_, end - next_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    next_ = end + 1;
    ++number_;
    return true;
}

}  // namespace pycnova

// The lines of a text (lines.hpp).
#include "pycnova/lines.hpp"

#include <algorithm>
#include <string>

namespace pycnova {

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 16;
constexpr const char* LINE_ENDS = "\r\n";  // a line ends at LF, CR LF or CR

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
    if (got < 0) fault_ = catalogue::LINE_UNREADABLE;
    at_end_ = got <= 0;
    return got > 0;
}

bool TextLines::get(std::string_view& line) {
    if (fault_ != 0) return false;
    std::size_t end = bytes_.find_first_of(LINE_ENDS, next_);
    // A stream is read on until the line's end is held, and the byte after a CR, which may be its LF.
    while (streamed_ && !at_end_ &&
           (end == std::string_view::npos || (bytes_[end] == '\r' && end + 1 == bytes_.size()))) {
        const std::size_t searched = (end == std::string_view::npos ? bytes_.size() : end) - next_;
        if (searched > limit_) break;
        const bool more = fill();  // the bytes held move to the front of the buffer
        end = bytes_.find_first_of(LINE_ENDS, searched);
        if (!more) break;
    }
    if (fault_ != 0) return false;
    if (next_ >= bytes_.size()) return false;  // the end, also after a last line without a line end
    if (streamed_ && (end == std::string_view::npos ? bytes_.size() : end) - next_ > limit_) {
        fault_ = catalogue::LINE_TOO_LONG;
        ++number_;
        return false;
    }
    if (end == std::string_view::npos) end = bytes_.size();
    line = bytes_.substr(next_, end - next_);
    next_ = end + 1;
    if (end < bytes_.size() && bytes_[end] == '\r' && next_ < bytes_.size() && bytes_[next_] == '\n') ++next_;
    ++number_;
    return true;
}

Error TextLines::fault() const {
    if (fault_ == 0) return {};
    Error error = error_of(fault_);
    if (fault_ == catalogue::LINE_TOO_LONG) {
        error.line = number_;
        error.detail = "more than " + std::to_string(limit_) + " bytes";
    } else {
        error.line = number_ + 1;
    }
    return error;
}

}  // namespace pycnova

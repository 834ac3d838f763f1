// The lines of a text one by one, LF, CR LF or CR ended (as a table's are), counted from 1: of bytes held
// whole, or of a stream read a block at a time, which holds no more than the line being read and one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pycnova/error.hpp"
#include "pycnova/reader.hpp"

namespace pycnova {

class TextLines {
public:
    explicit TextLines(std::string_view bytes) : bytes_(bytes) {}
    TextLines(ByteStream stream, std::size_t limit) : stream_(stream), limit_(limit), streamed_(true) {}

    // The next line without its line end, valid until the next call; false at the end of the text,
    // or at the fault that ended it.
    [[nodiscard]] bool get(std::string_view& line);

    // The number of the line last handed out; at a too-long line, its own number.
    [[nodiscard]] std::int64_t number() const { return number_; }
    // What ended a stream's lines before its end, none where nothing did: LINE_TOO_LONG at the line
    // longer than the limit ("more than LIMIT bytes"), or LINE_UNREADABLE at the line after the
    // last handed out, for a read that failed (the stream's owner knows why).
    [[nodiscard]] Error fault() const;

private:
    bool fill();

    std::string_view bytes_;  // the bytes held: all of them, or the stream's not yet handed out
    std::size_t next_ = 0;
    std::int64_t number_ = 0;
    ByteStream stream_{};
    std::size_t limit_ = 0;
    bool streamed_ = false;
    std::string buffer_;  // a stream's bytes, which `bytes_` views
    bool at_end_ = false;
    int fault_ = 0;  // the catalogue's number of the fault, 0 for none
};

}  // namespace pycnova

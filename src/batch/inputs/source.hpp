// Reading an input of a run: a regular file, or a stream (a pipe, a device, standard input) read
// once, as it comes, with the bytes already taken from it (a header line looked at first) before.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "pycnova/reader.hpp"

namespace batch {

// The longest line a cast file may have, so that a worker's memory stays bounded whatever one file
// holds: a longer line is that cast's error 98.
inline constexpr std::size_t CAST_LINE_LIMIT = std::size_t{16} << 20;

struct SourceReader {
    platform::Source source;
    std::string_view before;   // bytes taken from the source earlier, handed out first
    bool interrupted = false;  // a read ended by an interrupt
    int os_code = 0;           // the reason of a failed read

    // One read: from `before` while it lasts, then from the source. As read_source.
    long read(char* buffer, std::size_t capacity);

    // The reader as read_cast's stream.
    pycnova::ByteStream stream();
};

}  // namespace batch

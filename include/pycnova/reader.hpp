// The program's input format read from bytes: a header line, then depth, salinity and temperature
// of each level in free-form input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pycnova/error.hpp"

namespace pycnova {

// The program's number of levels: what it reads, computes and writes, and what read_cast reads
// unless told otherwise.
inline constexpr std::int32_t LEVEL_COUNT = 98;

// Read every level given, up to the end of the data.
inline constexpr std::int32_t ALL_LEVELS = -1;

struct Cast {
    std::vector<double> z;  // depth [m]
    std::vector<double> s;  // practical salinity
    std::vector<double> t;  // temperature [deg C]
};

struct ReadResult {
    Cast cast;    // the levels read; complete only when there is no error
    Error error;  // number 0 when the read succeeded
};

// Reads `levels` levels (ALL_LEVELS: every level to the end of the data) as the program reads its
// input file: the same values, and where the program would stop with an error, that error with its
// place. For 98 levels, what follows level 98 is ignored, as the program ignores it. With
// ALL_LEVELS the data ends where nothing but blank records is left after a level; a cast needs at
// least one level. A count of 0 reads the header line alone.
[[nodiscard]] ReadResult read_cast(std::string_view bytes, std::int32_t levels = LEVEL_COUNT);

// Where read_cast takes its bytes from when they are not all in memory: `read` fills at most
// `capacity` bytes of `buffer` and returns the count, 0 at the end, or -1 when the read failed.
struct ByteStream {
    long (*read)(void* context, char* buffer, std::size_t capacity);
    void* context;
};

// The same read from a stream, which is read only as far as the levels need (a chunk of 64 KiB at
// a time): for 98 levels nothing after the chunk that ends level 98. A source that fails is error
// 39 at the line after the last one read. With `record_limit` (0: none), a line longer than that
// many bytes is error 98, as a buffer that cannot grow, so that memory stays bounded whatever the
// stream holds (a file without line ends, a device without end).
[[nodiscard]] ReadResult read_cast(ByteStream stream, std::int32_t levels = LEVEL_COUNT,
                                   std::size_t record_limit = 0);

}  // namespace pycnova

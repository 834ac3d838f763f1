// An in-memory byte source for the tests and the fuzzers: at most `chunk` bytes per read, and a
// count of the read requests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/records.hpp"

struct MemorySource {
    std::string_view bytes;
    std::size_t chunk = 65536;
    std::size_t position = 0;
    std::size_t reads = 0;  // read requests made, the one that found the end included
};

// The byte source that reads `memory`.
inline pycnova::detail::ByteSource memory_source(MemorySource& memory) {
    const auto read = [](void* context, char* buffer, std::size_t capacity) -> long {
        MemorySource& m = *static_cast<MemorySource*>(context);
        ++m.reads;
        const std::size_t n = std::min({capacity, m.chunk, m.bytes.size() - m.position});
        std::memcpy(buffer, m.bytes.data() + m.position, n);
        m.position += n;
        return static_cast<long>(n);
    };
    return {read, &memory};
}

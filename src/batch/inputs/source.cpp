// Reading an input of a run (source.hpp).
#include "batch/inputs/source.hpp"

#include <algorithm>
#include <cstring>

namespace batch {

long SourceReader::read(char* buffer, std::size_t capacity) {
    if (!before.empty()) {
        const std::size_t n = std::min(capacity, before.size());
        std::memcpy(buffer, before.data(), n);
        before.remove_prefix(n);
        return static_cast<long>(n);
    }
    const long got = platform::read_source(source, buffer, capacity, os_code);
    if (got < 0 && platform::interrupted()) interrupted = true;
    return got;
}

pycnova::ByteStream SourceReader::stream() {
    return {[](void* context, char* buffer, std::size_t capacity) {
                return static_cast<SourceReader*>(context)->read(buffer, capacity);
            },
            this};
}

}  // namespace batch

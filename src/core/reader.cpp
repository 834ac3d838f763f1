// read_cast: the program's read of its input file, over bytes in memory or a stream, for any level
// count.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/list_reader.hpp"
#include "pycnova/reader.hpp"

using pycnova::detail::error_at;
using pycnova::detail::NO_MEMORY;
using pycnova::detail::only_blanks_left;
using pycnova::detail::read_step;
using pycnova::detail::Records;

namespace {

// The bytes handed to the record reader as one source, a chunk at a time.
struct Bytes {
    std::string_view bytes;
    std::size_t position = 0;
};

long read_bytes(void* context, char* buffer, std::size_t capacity) {
    Bytes& b = *static_cast<Bytes*>(context);
    const std::size_t n = std::min(capacity, b.bytes.size() - b.position);
    std::memcpy(buffer, b.bytes.data() + b.position, n);
    b.position += n;
    return static_cast<long>(n);
}

}  // namespace

pycnova::ReadResult pycnova::read_cast(std::string_view bytes, std::int32_t levels) {
    Bytes source{bytes};
    return read_cast(ByteStream{read_bytes, &source}, levels);
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a count of levels and a bound in bytes
pycnova::ReadResult pycnova::read_cast(ByteStream stream, std::int32_t levels, std::size_t record_limit) {
    ReadResult result;
    Cast& cast = result.cast;
    std::int32_t level = 0;
    Records records;
    records.source = {stream.read, stream.context};
    records.record_limit = record_limit;
    try {
        if (levels > 0) {
            cast.z.reserve(static_cast<std::size_t>(levels));
            cast.s.reserve(static_cast<std::size_t>(levels));
            cast.t.reserve(static_cast<std::size_t>(levels));
        }
        if (const int error = read_step(records, {})) {
            result.error = error_at(error, records.fault, level);
            return result;
        }
        for (level = 1; levels == ALL_LEVELS || level <= levels; ++level) {
            // Every level to the end of the data: the data ends where only blank records are left.
            if (levels == ALL_LEVELS && level > 1) {
                bool blank = false;
                if (const int error = only_blanks_left(records, blank)) {
                    result.error = error_at(error, {records.line + 1, 0, {}}, level);
                    return result;
                }
                if (blank) break;
            }
            // A null value leaves a target as the program's zero-filled profile holds it.
            double z = 0.0, s = 0.0, t = 0.0;
            double* const targets[] = {&z, &s, &t};
            if (const int error = read_step(records, targets)) {
                result.error = error_at(error, records.fault, level);
                return result;
            }
            cast.z.push_back(z);
            cast.s.push_back(s);
            cast.t.push_back(t);
        }
    } catch (const std::bad_alloc&) {  // the record buffer, a token's copy or the cast could not grow
        result.error = error_at(NO_MEMORY, {records.line, 0, {}}, level);
    }
    return result;
}

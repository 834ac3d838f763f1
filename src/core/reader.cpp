// read_cast: the program's read of its input file, over bytes in memory and for any level count.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/catalogue.hpp"
#include "core/list_reader.hpp"
#include "pycnova/reader.hpp"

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

// Nothing but blank records is left after what the record reader has taken.
bool only_blank_records_left(const Bytes& b, const Records& records) {
    const std::size_t taken = b.position - (records.chunk_end - records.chunk_next);
    return b.bytes.find_first_not_of(" \t\r\n", taken) == std::string_view::npos;
}

pycnova::Error error_of(int number, const ReadFault& fault, std::int32_t level) {
    return {number, catalogue_entry(number).text, fault.line, fault.column, level, fault.token};
}

}  // namespace

pycnova::ReadResult pycnova::read_cast(std::string_view bytes, std::int32_t levels) {
    ReadResult result;
    Cast& cast = result.cast;
    Bytes source{bytes};
    std::int32_t level = 0;
    Records records;
    records.source = {read_bytes, &source};
    try {
        if (levels > 0) {
            cast.z.reserve(static_cast<std::size_t>(levels));
            cast.s.reserve(static_cast<std::size_t>(levels));
            cast.t.reserve(static_cast<std::size_t>(levels));
        }
        if (const int error = read_step(records, {})) {
            result.error = error_of(error, records.fault, level);
            return result;
        }
        for (level = 1; levels == ALL_LEVELS || level <= levels; ++level) {
            // Every level to the end of the data: the data ends where only blank records are left.
            if (levels == ALL_LEVELS && level > 1 && only_blank_records_left(source, records)) break;
            // A null value leaves a target as the program's zero-filled profile holds it.
            double z = 0.0, s = 0.0, t = 0.0;
            double* const targets[] = {&z, &s, &t};
            if (const int error = read_step(records, targets)) {
                result.error = error_of(error, records.fault, level);
                return result;
            }
            cast.z.push_back(z);
            cast.s.push_back(s);
            cast.t.push_back(t);
        }
    } catch (const std::bad_alloc&) {  // the record buffer, a token's copy or the cast could not grow
        result.error = error_of(NO_MEMORY, {records.line, 0, {}}, level);
    }
    return result;
}

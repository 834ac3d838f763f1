// Records: split the bytes of a source at line feeds, reading ahead one chunk at a time.
#include "core/records.hpp"

#include <cstring>

namespace {

// Reads the next chunk; a source at its end is never asked again.
int refill(Records& r) {
    // Not cleared: the source fills what it reads, and clearing would touch every page of the chunk.
    if (!r.chunk) r.chunk = std::make_unique_for_overwrite<char[]>(Records::CHUNK_SIZE);
    const long got = r.source.read(r.source.context, r.chunk.get(), Records::CHUNK_SIZE);
    if (got < 0) return READ_FAILED;
    r.chunk_next = 0;
    r.chunk_end = static_cast<std::size_t>(got);
    if (got == 0) r.source_ended = true;
    return READ_DONE;
}

}  // namespace

int next_record(Records& r, bool keep) {
    r.record.clear();
    bool seen = false;  // a byte or the line feed of this record has been met
    for (;;) {
        if (r.chunk_next == r.chunk_end) {
            if (r.source_ended) break;
            if (const int error = refill(r)) return error;
            continue;
        }
        const char* begin = r.chunk.get() + r.chunk_next;
        const char* end = r.chunk.get() + r.chunk_end;
        const auto* lf =
            static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
        const char* stop = lf != nullptr ? lf : end;
        if (keep) r.record.append(begin, stop);
        seen = true;
        r.chunk_next = static_cast<std::size_t>(stop - r.chunk.get());
        if (lf != nullptr) {
            ++r.chunk_next;
            if (!r.record.empty() && r.record.back() == '\r') r.record.pop_back();
            ++r.line;
            return READ_DONE;
        }
    }
    if (!seen) return END_OF_FILE;
    ++r.line;
    return READ_DONE;
}

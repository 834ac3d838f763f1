// Records: split the bytes of a source at line feeds, reading ahead one chunk at a time.
#include "core/records.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "pycnova/ascii.hpp"

namespace pycnova::detail {

namespace {

// Reads the next chunk; a source at its end is never asked again.
int refill(Records& r) {
    // Not cleared: the source fills what it reads, and clearing would touch every page of the chunk.
    if (!r.chunk) r.chunk = std::make_unique_for_overwrite<char[]>(r.chunk_capacity);
    const long got = r.source.read(r.source.context, r.chunk.get(), r.chunk_capacity);
    if (got < 0) return READ_FAILED;
    r.chunk_next = 0;
    r.chunk_end = static_cast<std::size_t>(got);
    if (got == 0) r.source_ended = true;
    return READ_DONE;
}

}  // namespace

int next_record(Records& r, bool keep) {
    r.record.clear();
    bool seen = false;      // a byte or the line feed of this record has been met
    std::size_t taken = 0;  // bytes of this record so far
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
        taken += static_cast<std::size_t>(stop - begin);
        if (r.record_limit != 0 && taken > r.record_limit) throw std::bad_alloc();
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

int only_blanks_left(Records& r, bool& blank) {
    std::size_t known = 0;  // bytes from chunk_next already seen to be blank
    for (;;) {
        const char* begin = r.chunk ? r.chunk.get() + r.chunk_next : nullptr;
        const char* end = r.chunk ? r.chunk.get() + r.chunk_end : nullptr;
        if (std::find_if_not(begin + known, end, is_space) != end) {
            blank = false;
            return READ_DONE;
        }
        if (r.source_ended) {
            blank = true;
            return READ_DONE;
        }
        // All blank so far: the whole blank records go, counted as passed over, and what is left of
        // the last one (no line feed yet) moves to the front of the chunk, before the next read.
        std::size_t rest = r.chunk_end - r.chunk_next;
        if (begin != end) {
            const char* last_lf = nullptr;
            for (const char* p = begin + known; p != end; ++p)
                if (*p == '\n') {
                    ++r.line;
                    last_lf = p;
                }
            if (last_lf != nullptr) rest = static_cast<std::size_t>(end - last_lf - 1);
            std::memmove(r.chunk.get(), end - rest, rest);
        }
        known = rest;
        if (!r.chunk) r.chunk = std::make_unique_for_overwrite<char[]>(r.chunk_capacity);
        if (rest == r.chunk_capacity) {  // one blank line fills the chunk: it grows, within the bound
            if (r.record_limit != 0 && rest > r.record_limit) throw std::bad_alloc();
            auto wider = std::make_unique_for_overwrite<char[]>(2 * r.chunk_capacity);
            std::memcpy(wider.get(), r.chunk.get(), rest);
            r.chunk = std::move(wider);
            r.chunk_capacity *= 2;
        }
        const long got = r.source.read(r.source.context, r.chunk.get() + rest, r.chunk_capacity - rest);
        if (got < 0) return READ_FAILED;
        r.chunk_next = 0;
        r.chunk_end = rest + static_cast<std::size_t>(got);
        if (got == 0) r.source_ended = true;
    }
}

}  // namespace pycnova::detail

// The .cnv reader over arbitrary bytes. Whatever the bytes, a read ends with a fault the reader
// names or with a file whose columns all hold one value per data line, at lines that increase; a
// cast read from it has one level per line kept, and under the downcast rule depths that increase.
// Read from a stream in pieces of any size with a bound on a line, it gives the same cast as read
// whole, or the too-long fault at the first line over the bound.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "pycnova/cnv.hpp"
#include "pycnova/error.hpp"

namespace {

void check_cast(const pycnova::CnvCast& r, bool downcast, std::int64_t lines) {
    if (r.error) {
        if (r.error.text.empty() || r.error.line < 0 || r.error.line > lines + 1) std::abort();
        if (!r.cast.z.empty()) std::abort();
        return;
    }
    const std::size_t n = r.cast.z.size();
    if (r.cast.s.size() != n || r.cast.t.size() != n || r.lines.size() != n) std::abort();
    // Every scan is kept, but under the downcast rule, where a scan the rules took out is passed over
    // (counted by each rule that took a value of a whole level, by none where the level was not
    // whole) and the others not deeper are left out.
    if (downcast ? n + r.left_out > r.file.lines.size() : n != r.file.lines.size() || r.left_out != 0)
        std::abort();
    // The order is judged on the column as read: a pressure's depths, found from each level's
    // water, need not increase, and a pressure without its water has none.
    if (r.from_pressure) return;
    double last = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < n; ++k) {
        if (std::isnan(r.cast.z[k])) {
            if (downcast) std::abort();
            continue;
        }
        if (!(r.cast.z[k] > last) && k > 0) std::abort();
        last = r.cast.z[k];
    }
}

// The bytes handed out in pieces of 1 to 7 bytes, by the bytes themselves.
struct Pieces {
    std::string_view rest;
    long read(char* buffer, std::size_t capacity) {
        if (rest.empty()) return 0;
        const std::size_t n = std::min({capacity, rest.size(), std::size_t(1 + unsigned(rest.front()) % 7)});
        std::memcpy(buffer, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<long>(n);
    }
};

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The stream's read against the whole read, with a bound of `limit` bytes on a line.
void check_stream(std::string_view bytes, std::size_t limit) {
    Pieces pieces{bytes};
    const pycnova::ByteStream stream{[](void* context, char* buffer, std::size_t capacity) {
                                         return static_cast<Pieces*>(context)->read(buffer, capacity);
                                     },
                                     &pieces};
    const pycnova::CnvCast streamed = pycnova::read_cnv(stream, limit);
    const pycnova::CnvCast whole = pycnova::read_cnv(bytes);
    // The first line over the bound, from 1, its lines ended by LF, CR LF or CR; 0 for none.
    std::int64_t first_long = 0, line = 1;
    std::size_t length = 0;
    for (std::size_t i = 0; i < bytes.size() && first_long == 0; ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r') {
            ++length;
            continue;
        }
        if (length > limit) first_long = line;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        ++line;
        length = 0;
    }
    if (length > limit && first_long == 0) first_long = line;
    if (first_long > 0) {  // the fault at that line, or one the whole read met before it
        const bool too_long =
            streamed.error.number == pycnova::catalogue::LINE_TOO_LONG && streamed.error.line == first_long;
        const bool before = whole.error && whole.error.line < first_long &&
                            streamed.error.number == whole.error.number &&
                            streamed.error.line == whole.error.line;
        if (!too_long && !before) std::abort();
        return;
    }
    if (streamed.error.number != whole.error.number || streamed.error.line != whole.error.line) std::abort();
    if (!same_values(streamed.cast.z, whole.cast.z) || !same_values(streamed.cast.s, whole.cast.s) ||
        !same_values(streamed.cast.t, whole.cast.t) || streamed.lines != whole.lines)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Lines end in LF, CR LF or a CR alone, as the reader takes them.
    std::int64_t lines = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        lines += bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
    const pycnova::CnvFileResult file = pycnova::read_cnv_file(bytes);
    if (!file.error) {
        const std::size_t bins = file.file.lines.size();
        if (bins == 0 || file.file.values.size() != file.file.columns.size()) std::abort();
        for (const auto& column : file.file.values)
            if (column.size() != bins) std::abort();
        for (std::size_t k = 1; k < bins; ++k)
            if (file.file.lines[k] <= file.file.lines[k - 1]) std::abort();
        if (file.file.lines.front() <= file.file.header_lines) std::abort();
    }
    for (const bool downcast : {false, true})
        check_cast(pycnova::read_cnv(bytes, {{}, downcast}), downcast, lines);
    check_stream(bytes, 40);
    return 0;
}

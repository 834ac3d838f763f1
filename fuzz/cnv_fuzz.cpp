// The .cnv reader over arbitrary bytes. Whatever the bytes, a read ends with a fault the reader
// names or with a file whose columns all hold one value per data line, at lines that increase; a
// cast read from it has one level per line kept, and under the downcast rule depths that increase.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "pycnova/cnv.hpp"

namespace {

void check_cast(const pycnova::CnvCast& r, bool downcast, std::int64_t lines) {
    if (r.error) {
        if (r.error.text.empty() || r.error.line < 0 || r.error.line > lines + 1) std::abort();
        if (!r.cast.z.empty()) std::abort();
        return;
    }
    const std::size_t n = r.cast.z.size();
    if (r.cast.s.size() != n || r.cast.t.size() != n || r.lines.size() != n) std::abort();
    // Under the downcast rule a flagged or out-of-range scan is left out as a loop is.
    if (n + r.left_out + (downcast ? r.flagged + r.out_of_range : 0) != r.file.lines.size()) std::abort();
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
    return 0;
}

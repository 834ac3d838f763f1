// The --position reader over arbitrary bytes, streamed in small pieces with a small bound on a line:
// whatever the bytes, it ends with no failure and a table of positions within their ranges, or with
// one refusal of status 2 that names the file and a line of it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "batch/run/cruise.hpp"
#include "pycnova/lines.hpp"

namespace {

struct Pieces {
    std::string_view bytes;
    std::size_t at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Pieces pieces{std::string_view(reinterpret_cast<const char*>(data), size)};
    const pycnova::ByteStream stream{
        [](void* context, char* buffer, std::size_t capacity) -> long {
            auto& p = *static_cast<Pieces*>(context);
            const std::size_t n = std::min({capacity, p.bytes.size() - p.at, std::size_t{1} + p.at % 7});
            std::memcpy(buffer, p.bytes.data() + p.at, n);
            p.at += n;
            return static_cast<long>(n);
        },
        &pieces};
    pycnova::TextLines lines(stream, 64);
    std::map<std::string, batch::PositionRow> table;
    const batch::Failure failure = batch::read_position_rows(lines, "--position p.csv", table);
    if (failure) {
        if (failure.status != batch::USAGE_ERROR || failure.message.rfind("--position p.csv: ", 0) != 0)
            std::abort();
        return 0;
    }
    for (const auto& [file, row] : table) {
        const pycnova::Position& at = row.position;
        if (!(std::fabs(at.lat) <= 90.0) || !(std::fabs(at.lon) <= 360.0) || row.line == 0) std::abort();
    }
    return 0;
}

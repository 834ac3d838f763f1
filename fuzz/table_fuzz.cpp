// The CSV table reader over arbitrary bytes. Each input is read into lines twice, in one block and
// in blocks of a few bytes, under a bound of a few bytes on a line, and both readings must give the
// same lines; every line is bounded and free of line ends, its fields join back into it, each
// field's value is what value_at finds, and the echo of any text shows no control byte and is its
// own echo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pycnova/csv.hpp"
#include "pycnova/echo.hpp"

using pycnova::echoed;

namespace csv = pycnova::csv;

namespace {

struct Read {
    std::string text;
    std::int64_t number;
    bool cut;
    bool operator==(const Read&) const = default;
};

// Lines of at most LIMIT bytes, so that arbitrary inputs meet the bound.
constexpr std::size_t LIMIT = 24;

std::vector<Read> lines_of(std::string_view bytes, std::size_t block) {
    csv::Lines lines;
    lines.limit = LIMIT;
    csv::Line line;
    std::vector<Read> out;
    for (std::size_t at = 0; !lines.ended;) {
        const std::size_t n = std::min(block, bytes.size() - at);
        const std::span<char> into = csv::room(lines, block);
        if (n > 0) std::memcpy(into.data(), bytes.data() + at, n);
        csv::added(lines, n);
        at += n;
        if (at == bytes.size()) csv::finish(lines);
        while (csv::next_line(lines, line)) out.push_back({std::string(line.text), line.number, line.cut});
        // Nothing is held beyond the bound and a block.
        if (lines.size - lines.start > LIMIT + block) std::abort();
    }
    if (lines.consumed != bytes.size()) std::abort();
    return out;
}

void check_fields(std::string_view line) {
    std::vector<csv::Field> fields;
    const csv::Split split = csv::split_fields(line, fields);
    if (split.fault != 0 && (split.column < 1 || split.column > line.size())) std::abort();
    std::string joined, scratch, other;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].column != joined.size() + 1) std::abort();
        joined += fields[k].raw;
        if (k + 1 < fields.size()) joined += ',';
        const std::optional<std::string_view> value = csv::value_at(line, k, scratch);
        const bool faulty = split.fault != 0 && k + 1 == fields.size();
        if (value.has_value() == faulty) std::abort();
        if (value && *value != csv::field_value(fields[k].raw, other)) std::abort();
    }
    if (joined != line) std::abort();
    if (csv::value_at(line, fields.size(), scratch)) std::abort();
}

void check_echo(std::string_view text) {
    const std::string shown = echoed(text);
    for (const char c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    if (echoed(shown) != shown) std::abort();
    if (echoed(text, 5).size() > 4 * 5 + 3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<Read> whole = lines_of(bytes, bytes.size() + 1);
    if (lines_of(bytes, 1 + size % 7) != whole) std::abort();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const Read& line = whole[i];
        if (line.number != static_cast<std::int64_t>(i + 1)) std::abort();
        if (line.text.find_first_of("\r\n") != std::string::npos) std::abort();
        if (line.text.size() > LIMIT || (line.cut && line.text.size() != LIMIT)) std::abort();
        check_fields(line.text);
    }
    check_echo(bytes);
    return 0;
}

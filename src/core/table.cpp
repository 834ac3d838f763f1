// The result table: labels, widths and the data line, rendered as the program writes them.
#include "core/table_lines.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/digits.hpp"
#include "core/format_fixed.hpp"

namespace pycnova::detail {

namespace {

// One column of the table: its header label and the width the label is justified in.
struct Column {
    std::string_view label;
    int label_width;
};

constexpr Column COLUMNS[] = {
    {"z[m]", 6}, {"S", 6}, {"T[oC]", 6}, {"rho[kg/m3]", 12}, {"p[Pa]", 12}, {"D[m2/s2]", 12},
};
static_assert(std::size(COLUMNS) == TABLE_COLUMN_COUNT);

constexpr int NUMBER_WIDTH = 18;  // every number field of a data line
constexpr int DECIMALS = 3;
constexpr std::string_view LINE_END = "\r\n";

static_assert(pycnova::TABLE_LINE_BYTES == TABLE_COLUMN_COUNT * (1 + NUMBER_WIDTH) + LINE_END.size());
static_assert([] {
    std::size_t header = LINE_END.size();
    for (const Column& column : COLUMNS) header += 1 + static_cast<std::size_t>(column.label_width);
    return header == pycnova::TABLE_HEADER_BYTES;
}());

void append(TableLine& line, std::string_view part) {
    std::memcpy(line.text + line.size, part.data(), part.size());
    line.size += part.size();
}

void pad(TableLine& line, std::size_t blanks) {
    std::memset(line.text + line.size, ' ', blanks);
    line.size += blanks;
}

// A label in a field of `width`: blanks before a shorter one, a longer one cut to its first characters.
void put_label(TableLine& line, std::string_view label, int width) {
    const auto w = static_cast<std::size_t>(width);
    if (label.size() < w) pad(line, w - label.size());
    append(line, label.substr(0, w));
}

// The text of 18 columns and 3 decimals: at most 17 digits with the point, 16 with a sign.
static_assert(NUMBER_WIDTH == 18 && DECIMALS == 3);
constexpr std::uint64_t FIRST_TOO_WIDE = 100'000'000'000'000'000;  // q of 18 digits
constexpr std::uint64_t FIRST_TOO_WIDE_NEGATIVE = FIRST_TOO_WIDE / 10;

// FORMAT_FIXED(x, 18, 3) written straight into the line at `field`, for a finite x below
// INTEGER_LIMIT: the same rounding, without FORMAT_FIXED's checks, its text buffer and its copies.
// Blanks first, then the digits from the last, the point after three, and a sign unless the result
// rounds to zero; asterisks when the text is wider than the field.
void put_number(char* field, double x) {
    const std::uint64_t q = round_to_decimals(x, DECIMALS);
    const bool negative = std::signbit(x) && q != 0;
    if (q >= (negative ? FIRST_TOO_WIDE_NEGATIVE : FIRST_TOO_WIDE)) {
        std::memset(field, '*', NUMBER_WIDTH);
        return;
    }
    std::memset(field, ' ', NUMBER_WIDTH);  // of a fixed size: a few stores, no call
    const std::uint64_t whole = q / 1000;
    char* p = put_digits(field + NUMBER_WIDTH, q - whole * 1000, DECIMALS);
    *--p = '.';
    p = put_digits(p, whole);  // "0" for a value below 1
    if (negative) *--p = '-';
}

}  // namespace

void render_header(TableLine& line) {
    line.size = 0;
    for (const Column& column : COLUMNS) {
        pad(line, 1);
        put_label(line, column.label, column.label_width);
    }
    append(line, LINE_END);
}

void render_level(TableLine& line, std::span<const double, TABLE_COLUMN_COUNT> values) {
    line.size = 0;
    for (const double value : values) {
        pad(line, 1);
        // The values too large for integers, NaN and the infinities are FORMAT_FIXED's alone.
        if (std::fabs(value) < INTEGER_LIMIT) {
            put_number(line.text + line.size, value);
            line.size += NUMBER_WIDTH;
        } else {
            append(line, FORMAT_FIXED(value, NUMBER_WIDTH, DECIMALS).view());
        }
    }
    append(line, LINE_END);
}

}  // namespace pycnova::detail

std::string pycnova::render_table(const TableColumns& columns) {
    using detail::render_header, detail::render_level, detail::TableLine;
    const std::size_t n = columns.z.size();
    for (const std::size_t size :
         {columns.s.size(), columns.t.size(), columns.rho.size(), columns.pres.size(), columns.d.size()})
        if (size != n) return {};
    std::string table;
    table.reserve(TABLE_HEADER_BYTES + n * TABLE_LINE_BYTES);
    TableLine line;
    render_header(line);
    table += line.view();
    for (std::size_t i = 0; i < n; ++i) {
        const double values[] = {columns.z[i],   columns.s[i],    columns.t[i],
                                 columns.rho[i], columns.pres[i], columns.d[i]};
        render_level(line, values);
        table += line.view();
    }
    return table;
}

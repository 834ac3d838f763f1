// The result table's lines, one at a time: the header and the data line of one level.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "pycnova/table.hpp"

namespace pycnova::detail {

// The columns of the table, in order: z, S, T, rho, p, D.
inline constexpr std::size_t TABLE_COLUMN_COUNT = 6;

// One line, built in place without allocating; it goes out in one piece once complete.
struct TableLine {
    char text[pycnova::TABLE_LINE_BYTES];
    std::size_t size = 0;

    std::string_view view() const { return {text, size}; }
};

// The header line with its CR LF: each label right-justified in its column's width after a blank.
void render_header(TableLine& line);

// The data line of one level with its CR LF: each value after a blank, FORMAT_FIXED(value, 18, 3).
void render_level(TableLine& line, std::span<const double, TABLE_COLUMN_COUNT> values);

}  // namespace pycnova::detail

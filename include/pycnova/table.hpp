// The result table in the program's exact bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace pycnova {

inline constexpr std::size_t TABLE_HEADER_BYTES = 62;  // the header line with its CR LF
inline constexpr std::size_t TABLE_LINE_BYTES = 116;   // each data line with its CR LF

// One column per argument, one element per level; every span as long as `z`.
struct TableColumns {
    std::span<const double> z, s, t, rho, pres, d;
};

// The header line and one line per level, CR LF line ends: the bytes of the program's result file.
// Empty when the spans differ in length.
[[nodiscard]] std::string render_table(const TableColumns& columns);

}  // namespace pycnova

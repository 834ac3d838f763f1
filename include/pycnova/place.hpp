// Where in an input a failure was found, as every message writes it: the file and the line,
// column and level in it, and the text at fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pycnova {

// Appends "line L, column C, level K" to `out`: each part only when it is not 0, in that order,
// nothing when all are 0. A line and a column count from 1, a column in bytes; a level from 1.
void append_place(std::string& out, std::int64_t line, std::int64_t column = 0, std::int32_t level = 0);

[[nodiscard]] std::string place_text(std::int64_t line, std::int64_t column = 0, std::int32_t level = 0);

// Appends `at "TOKEN"` to `out`: the text at fault echoed (pycnova/echo.hpp), ECHO_LIMIT
// characters at most.
void append_token(std::string& out, std::string_view token);

// "the cast at NAME I, NAME I": a cast of a file's or a Dataset's variables by its index along
// each of `dimensions` (those other than the levels), indices from 0 as the file's; empty where
// there are none.
[[nodiscard]] std::string cast_place_text(std::span<const std::string> dimensions,
                                          std::span<const std::size_t> index);

}  // namespace pycnova

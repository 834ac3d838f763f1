// The place of a failure in an input, written one way for every message.
#include "pycnova/place.hpp"

#include <charconv>
#include <string>

#include "pycnova/echo.hpp"

namespace pycnova {

namespace {

void append_part(std::string& out, bool& first, std::string_view name, std::int64_t value) {
    if (value == 0) return;
    if (!first) out += ", ";
    first = false;
    out += name;
    out += ' ';
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

void append_place(std::string& out, std::int64_t line, std::int64_t column, std::int32_t level) {
    bool first = true;
    append_part(out, first, "line", line);
    append_part(out, first, "column", column);
    append_part(out, first, "level", level);
}

std::string place_text(std::int64_t line, std::int64_t column, std::int32_t level) {
    std::string text;
    append_place(text, line, column, level);
    return text;
}

void append_token(std::string& out, std::string_view token) {
    out += "at \"";
    append_echoed(out, token, ECHO_LIMIT);
    out += '"';
}

std::string cast_place_text(std::span<const std::string> dimensions, std::span<const std::size_t> index) {
    std::string text;
    // Stops at the shorter span, and gives an empty text when either is empty. Names "lat", "lon"
    // with indices 3, 5 give "the cast at lat 3, lon 5".
    for (std::size_t a = 0; a < dimensions.size() && a < index.size(); ++a)
        text += (a == 0 ? "the cast at " : ", ") + dimensions[a] + " " + std::to_string(index[a]);
    return text;
}

}  // namespace pycnova

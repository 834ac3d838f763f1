// The texts of a run: paths as shown, the line of a failed cast or file with the system's reason.
#include <charconv>
#include <string>

#include "batch/batch.hpp"
#include "core/echo.hpp"
#include "platform/platform.hpp"
#include "pycnova/error.hpp"

using pycnova::detail::append_echoed;
using pycnova::detail::echoed;

namespace batch {

namespace {

constexpr std::size_t ECHOED_TEXT = 80;  // characters of a cast id or a token that messages show

void append_number(std::string& text, std::int64_t value) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

std::string shown(const std::filesystem::path& path) { return echoed(path_text(path)); }

std::string cast_named(std::string_view id) {
    std::string text = "cast ";
    append_echoed(text, id, ECHOED_TEXT);
    return text;
}

std::string_view error_words(const pycnova::Error& error) { return pycnova::error_words(error.number); }

pycnova::Error catalogue_error(int number) {
    pycnova::Error error;
    error.number = number;
    error.text = pycnova::error_text(number);
    return error;
}

std::string failure_line(const std::string& where, const pycnova::Error& error, std::string_view detail) {
    std::string line = "pycnova-batch: " + where + ": error ";
    append_number(line, error.number);
    line += " (";
    line += error_words(error);
    line += ")";
    if (error.line > 0) {
        line += ", line ";
        append_number(line, error.line);
    }
    if (error.column > 0) {
        line += ", column ";
        append_number(line, error.column);
    }
    if (error.level > 0) {
        line += ", level ";
        append_number(line, error.level);
    }
    if (!detail.empty()) {
        line += ": ";
        line += detail;
    }
    if (!error.token.empty()) {
        line += ", at \"";
        append_echoed(line, error.token, ECHOED_TEXT);
        line += "\"";
    }
    line += "\n";
    return line;
}

std::string failure_line(const std::string& where, IoFailure failure) {
    const std::string reason = failure.os_code != 0 ? platform::os_reason(failure.os_code) : std::string();
    return failure_line(where, catalogue_error(failure.number), reason);
}

}  // namespace batch

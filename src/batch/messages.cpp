// The texts of a run: paths as shown, the line of a failed cast.
#include <charconv>
#include <string>

#include "batch/batch.hpp"
#include "pycnova/error.hpp"

namespace batch {

namespace {

void append_number(std::string& text, std::int64_t value) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace

std::string shown(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

std::string_view error_words(const pycnova::Error& error) {
    std::string_view text = error.text;
    if (const std::size_t unit = text.find(", unit %d"); unit != std::string_view::npos)
        text = text.substr(0, unit);
    return text;
}

pycnova::Error catalogue_error(int number) {
    pycnova::Error error;
    error.number = number;
    error.text = pycnova::error_text(number);
    return error;
}

std::string failure_line(const std::string& where, const pycnova::Error& error) {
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
    if (!error.token.empty()) {
        line += ", at \"";
        for (const char c : error.token) line += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        line += "\"";
    }
    line += "\n";
    return line;
}

}  // namespace batch

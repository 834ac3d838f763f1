// WRITE_RESULTS: unit 2, the header line, the cut after it, one write request per data line.
#include "files/write_results.hpp"

#include <cstring>
#include <string_view>

#include "control/constants.hpp"
#include "files/connection.hpp"
#include "files/format_fixed.hpp"

namespace {

// One column of the table: its header label, the width the label is justified in, and the value
// of a level, read through the profile's checked accessor.
struct Column {
    std::string_view label;
    int label_width;
    double (*value)(const Profile& p, std::int32_t i);
};

constexpr Column COLUMNS[] = {
    {"z[m]", 6, [](const Profile& p, std::int32_t i) { return p.Z(i); }},
    {"S", 6, [](const Profile& p, std::int32_t i) { return p.S(i); }},
    {"T[oC]", 6, [](const Profile& p, std::int32_t i) { return p.T(i); }},
    {"rho[kg/m3]", 12, [](const Profile& p, std::int32_t i) { return p.RHO(i); }},
    {"p[Pa]", 12, [](const Profile& p, std::int32_t i) { return p.PRES(i); }},
    {"D[m2/s2]", 12, [](const Profile& p, std::int32_t i) { return p.D(i); }},
};

constexpr int NUMBER_WIDTH = 18;  // every number field of a data line
constexpr int DECIMALS = 3;
constexpr std::string_view LINE_END = "\r\n";

// The longest line: six fields of one blank and a number, and the line end.
constexpr std::size_t LINE_CAPACITY = std::size(COLUMNS) * (1 + NUMBER_WIDTH) + LINE_END.size();
static_assert([] {
    std::size_t header = LINE_END.size();
    for (const Column& column : COLUMNS) header += 1 + static_cast<std::size_t>(column.label_width);
    return header <= LINE_CAPACITY;
}());

// One line being built; it goes to the file in one write request once it is complete.
struct Line {
    char text[LINE_CAPACITY];
    std::size_t size = 0;

    void append(std::string_view part) {
        std::memcpy(text + size, part.data(), part.size());
        size += part.size();
    }
    void pad(std::size_t blanks) {
        std::memset(text + size, ' ', blanks);
        size += blanks;
    }
    std::string_view view() const { return {text, size}; }
};

// A label in a field of `width`: blanks before a shorter one, a longer one cut to its first characters.
void put_label(Line& line, std::string_view label, int width) {
    const auto w = static_cast<std::size_t>(width);
    if (label.size() < w) line.pad(w - label.size());
    line.append(label.substr(0, w));
}

}  // namespace

void WRITE_RESULTS(const Profile& profile) {
    Connection& file = CONNECT_FILE(RESULT_UNIT, RESULT_FILE_NAME, platform::Purpose::result, false);

    Line header;
    for (const Column& column : COLUMNS) {
        header.pad(1);
        put_label(header, column.label, column.label_width);
    }
    header.append(LINE_END);
    WRITE_LINE(file, header.view());
    // Whatever an older, longer file held past the new header goes; the data lines extend the file.
    CUT_FILE(file);

    const std::int32_t level_count = LEVEL_COUNT;
    for (std::int32_t i = 1; i <= level_count; ++i) {
        Line line;
        for (const Column& column : COLUMNS) {
            line.pad(1);
            line.append(FORMAT_FIXED(column.value(profile, i), NUMBER_WIDTH, DECIMALS).view());
        }
        line.append(LINE_END);
        WRITE_LINE(file, line.view());
    }
}

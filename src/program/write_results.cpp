// WRITE_RESULTS: unit 2, the header line, the cut after it, one write request per data line.
#include "program/write_results.hpp"

#include <iterator>

#include "core/table_lines.hpp"
#include "program/connection.hpp"
#include "program/constants.hpp"

using pycnova::detail::render_header;
using pycnova::detail::render_level;
using pycnova::detail::TABLE_COLUMN_COUNT;
using pycnova::detail::TableLine;

namespace {

// The value of each column of a level, in the table's column order, read through the profile's
// checked accessors.
using ValueOf = double (*)(const Profile& p, std::int32_t i);
constexpr ValueOf COLUMN_VALUES[] = {
    [](const Profile& p, std::int32_t i) { return p.Z(i); },
    [](const Profile& p, std::int32_t i) { return p.S(i); },
    [](const Profile& p, std::int32_t i) { return p.T(i); },
    [](const Profile& p, std::int32_t i) { return p.RHO(i); },
    [](const Profile& p, std::int32_t i) { return p.PRES(i); },
    [](const Profile& p, std::int32_t i) { return p.D(i); },
};
static_assert(std::size(COLUMN_VALUES) == TABLE_COLUMN_COUNT);

}  // namespace

void WRITE_RESULTS(const Profile& profile) {
    Connection& file = CONNECT_FILE(RESULT_UNIT, RESULT_FILE_NAME, platform::Purpose::result, false);

    TableLine line;
    render_header(line);
    WRITE_LINE(file, line.view());
    // Whatever an older, longer file held past the new header goes; the data lines extend the file.
    CUT_FILE(file);

    const std::int32_t level_count = LEVEL_COUNT;
    for (std::int32_t i = 1; i <= level_count; ++i) {
        double values[TABLE_COLUMN_COUNT];
        for (std::size_t k = 0; k < TABLE_COLUMN_COUNT; ++k) values[k] = COLUMN_VALUES[k](profile, i);
        render_level(line, values);
        WRITE_LINE(file, line.view());
    }
}

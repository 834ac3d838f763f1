// A table's lines taken in plain runs, as the cutter of pycnova-batch takes most of them, must be
// the lines next_line gives one at a time: the same texts, numbers, cuts and bytes consumed, for
// every line end, a byte-order mark, lines past the bound, and whatever the blocks and runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pycnova/csv.hpp"

namespace csv = pycnova::csv;

namespace {

struct Taken {
    std::string text;
    std::int64_t number;
    bool cut;
    bool operator==(const Taken&) const = default;
};

// The lines of `bytes` added `block` bytes at a time; runs of at most `most` bytes taken where
// next_plain_lines gives them, 0 for next_line alone. The bytes consumed are checked after each.
std::vector<Taken> lines_of(std::string_view bytes, std::size_t block, std::size_t most, std::size_t limit) {
    csv::Lines lines;
    lines.limit = limit;
    csv::Line line;
    std::vector<Taken> taken;
    std::size_t fed = 0;
    for (;;) {
        std::string_view run;
        if (most > 0 && csv::next_plain_lines(lines, most, run) > 0) {
            EXPECT_LE(run.size(), most);
            EXPECT_EQ(run.back(), '\n');
            // Numbered up to the last line given.
            std::int64_t number =
                lines.number - static_cast<std::int64_t>(std::count(run.begin(), run.end(), '\n'));
            for (std::size_t from = 0; from < run.size();) {
                const std::size_t lf = run.find('\n', from);
                EXPECT_EQ(run.substr(from, lf - from).find('\r'), std::string_view::npos);
                taken.push_back({std::string(run.substr(from, lf - from)), ++number, false});
                from = lf + 1;
            }
            continue;
        }
        if (csv::next_line(lines, line)) {
            taken.push_back({std::string(line.text), line.number, line.cut});
            continue;
        }
        if (lines.ended) break;
        const std::size_t n = std::min(block, bytes.size() - fed);
        const std::span<char> into = csv::room(lines, n);
        std::memcpy(into.data(), bytes.data() + fed, n);
        csv::added(lines, n);
        fed += n;
        if (n == 0) csv::finish(lines);
    }
    EXPECT_EQ(lines.consumed, bytes.size());
    return taken;
}

TEST(CsvLines, PlainRunsGiveTheLinesOfNextLine) {
    const std::string long_line(40, 'x');
    const std::vector<std::string> tables = {
        "cast,depth\nA,1\nA,2\n\nB,3\n",  // LF, a blank line
        "\xef\xbb\xbf"
        "cast,depth\nA,1\nA,2",                                      // a byte-order mark, no last line end
        "cast\r\nA,1\r\nA,2\nB,3\rB,4\n\rC\n",                       // every end, mixed
        "h\nA,1\n" + long_line + "\nA,2\n" + long_line + long_line,  // lines past the bound
        "h\n\n\n\r\r\n\n",                                           // empty lines of every end
    };
    for (const std::string& table : tables)
        for (const std::size_t limit : {std::size_t{16}, std::size_t{64}})
            for (const std::size_t block :
                 {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
                const std::vector<Taken> alone = lines_of(table, block, 0, limit);
                for (const std::size_t most :
                     {std::size_t{1}, std::size_t{5}, std::size_t{12}, std::size_t{1} << 20})
                    EXPECT_EQ(lines_of(table, block, most, limit), alone)
                        << "table " << &table - tables.data() << ", block " << block << ", runs of " << most;
            }
}

}  // namespace

// read_cast over a stream: the same levels and errors as over the bytes in memory however the
// stream hands them out, read no further than the levels need, and bounded by the record limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pycnova/reader.hpp"

namespace {

// A stream over `text` that hands out at most `step` bytes a read, then `tail` without end
// (nothing when `tail` is NONE), and counts what it handed out.
constexpr int NONE = -1;
struct Stream {
    std::string text;
    std::size_t step;
    int tail = NONE;
    std::size_t at = 0;

    static long read(void* context, char* buffer, std::size_t capacity) {
        Stream& s = *static_cast<Stream*>(context);
        std::size_t n = std::min({capacity, s.step});
        if (s.at < s.text.size()) {
            n = std::min(n, s.text.size() - s.at);
            std::memcpy(buffer, s.text.data() + s.at, n);
        } else if (s.tail != NONE) {
            std::memset(buffer, s.tail, n);
        } else {
            n = 0;
        }
        s.at += n;
        return static_cast<long>(n);
    }
    pycnova::ByteStream stream() { return {read, this}; }
};

std::string levels(int n, const char* line = "10.5 35.1 4.2\n") {
    std::string text = "depth salinity temperature\n";
    for (int i = 0; i < n; ++i) text += line;
    return text;
}

void expect_same(const pycnova::ReadResult& a, const pycnova::ReadResult& b, const std::string& what) {
    EXPECT_EQ(a.error.number, b.error.number) << what;
    EXPECT_EQ(a.error.line, b.error.line) << what;
    EXPECT_EQ(a.error.column, b.error.column) << what;
    EXPECT_EQ(a.error.level, b.error.level) << what;
    EXPECT_EQ(a.error.token, b.error.token) << what;
    EXPECT_EQ(a.cast.z, b.cast.z) << what;
    EXPECT_EQ(a.cast.t, b.cast.t) << what;
}

TEST(StreamRead, SameAsInMemoryWhateverTheReadSizes) {
    const std::string long_blank_line(200000, ' ');
    const std::vector<std::string> inputs = {
        levels(98),
        levels(120),
        levels(60),                               // short: error 24
        levels(3) + "\n \t\r\n\n",                // every level, then blank records
        levels(3) + long_blank_line + "\n\n",     // a blank line longer than a chunk
        levels(3) + long_blank_line + "7 8 9\n",  // ... and a level after it, at its column
        levels(3) + "\n\n1 2\n",                  // a level cut short after blank lines
        levels(2) + "10 3x5 4\n",                 // a syntax error
        "h\n1,,2\n3*0\n4 5 /\n",                  // the reader's null values, counts and slash
        "",
    };
    for (const std::string& input : inputs)
        for (const std::int32_t count : {98, 3, pycnova::ALL_LEVELS})
            for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
                Stream s{input, step};
                expect_same(pycnova::read_cast(s.stream(), count), pycnova::read_cast(input, count),
                            input.substr(0, 40) + " levels " + std::to_string(count) + " step " +
                                std::to_string(step));
            }
}

TEST(StreamRead, NinetyEightLevelsReadNoFurtherThanTheirChunk) {
    Stream s{levels(98), std::size_t{1} << 20, 'x'};  // then endless bytes without a line end
    const pycnova::ReadResult read = pycnova::read_cast(s.stream(), 98);
    EXPECT_EQ(read.error.number, 0);
    EXPECT_EQ(read.cast.z.size(), 98u);
    EXPECT_LE(s.at, s.text.size() + 65536);
}

TEST(StreamRead, ALineLongerThanTheLimitIsError98) {
    const struct {
        std::string text;
        int tail;
        std::int32_t levels;
        std::int64_t line;
    } cases[] = {
        {"", 0, 98, 1},                            // a device of NUL bytes: the header line has no end
        {levels(5), 'x', 98, 7},                   // a level without a line end
        {levels(5), ' ', pycnova::ALL_LEVELS, 7},  // blanks without end after the last level
    };
    for (const auto& c : cases) {
        Stream s{c.text, 4096, c.tail};
        const pycnova::ReadResult read = pycnova::read_cast(s.stream(), c.levels, 1 << 20);
        EXPECT_EQ(read.error.number, 98) << c.line;
        EXPECT_LE(s.at, c.text.size() + (std::size_t{3} << 20)) << c.line;
    }
}

}  // namespace

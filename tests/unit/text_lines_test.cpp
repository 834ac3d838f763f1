// The fault that ends a stream's lines: its catalogue number and the line it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "pycnova/error.hpp"
#include "pycnova/lines.hpp"

namespace {

namespace catalogue = pycnova::catalogue;

// Bytes handed out three at a time, then a failed read where `fails`, else the end.
struct Source {
    std::string_view bytes;
    bool fails = false;
    std::size_t at = 0;
    static long read(void* context, char* buffer, std::size_t capacity) {
        Source& s = *static_cast<Source*>(context);
        if (s.at == s.bytes.size()) return s.fails ? -1 : 0;
        const std::size_t n = std::min({capacity, std::size_t{3}, s.bytes.size() - s.at});
        std::memcpy(buffer, s.bytes.data() + s.at, n);
        s.at += n;
        return static_cast<long>(n);
    }
};

TEST(TextLines, AFaultNamesItsLine) {
    struct Case {
        const char* why;
        std::string_view bytes;
        bool fails;
        int lines;  // handed out before the end or the fault
        int number;
        std::int64_t line;
        const char* detail;
    };
    const Case cases[] = {
        {"the end", "a\nbb\r\nccc", false, 3, 0, 0, ""},
        {"a line over the bound", "a\nbb\nccccc\nd\n", false, 2, catalogue::LINE_TOO_LONG, 3,
         "more than 4 bytes"},
        {"a first line over it", "ccccc", false, 0, catalogue::LINE_TOO_LONG, 1, "more than 4 bytes"},
        {"a read that fails", "a\nbb\n", true, 2, catalogue::LINE_UNREADABLE, 3, ""},
        {"within a line", "a\nbb", true, 1, catalogue::LINE_UNREADABLE, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Source source{c.bytes, c.fails};
        pycnova::TextLines lines(pycnova::ByteStream{Source::read, &source}, 4);
        int got = 0;
        for (std::string_view line; lines.get(line);) ++got;
        EXPECT_EQ(got, c.lines);
        const pycnova::Error fault = lines.fault();
        EXPECT_EQ(fault.number, c.number);
        EXPECT_EQ(fault.line, c.line);
        EXPECT_EQ(fault.detail, c.detail);
        EXPECT_EQ(fault.text, c.number == 0 ? "" : pycnova::error_text(c.number));
    }
}

}  // namespace

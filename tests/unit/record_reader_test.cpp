// Records: line feeds, one carriage return before them, a last line without one, any length.
#include "core/records.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "memory_source.hpp"

using pycnova::detail::ByteSource;
using pycnova::detail::END_OF_FILE;
using pycnova::detail::next_record;
using pycnova::detail::READ_DONE;
using pycnova::detail::READ_FAILED;
using pycnova::detail::Records;

namespace {

// Calls next_record until it returns something other than READ_DONE and copies each record out,
// since the next call reuses records.record.
std::vector<std::string> all_records(const std::string& input, std::size_t chunk) {
    MemorySource memory{input, chunk};
    Records records;
    records.source = memory_source(memory);
    std::vector<std::string> got;
    int status = READ_DONE;
    while ((status = next_record(records)) == READ_DONE) got.push_back(records.record);
    // The loop stops on a failure as well as at the end, so the status is checked here; otherwise
    // a failed read would pass for a short input.
    EXPECT_EQ(status, END_OF_FILE);
    return got;
}

TEST(Records, SplitAtLineFeeds) {
    using namespace std::string_literals;
    // Longer than three of the largest chunks, so the record has to be pieced together from at
    // least four reads.
    const std::string long_line(200000, '7');
    struct Row {
        const char* name;
        std::string input;
        std::vector<std::string> records;
    };
    // A final line feed opens no further record: "\n" is one empty record, not two. The s suffix
    // keeps the bytes after the NUL, which a plain literal would lose.
    const std::vector<Row> rows = {
        {"empty", "", {}},
        {"one line feed", "\n", {""}},
        {"last line without line end", "a\nb", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"empty CR LF lines", "\r\n\r\n", {"", ""}},
        {"CR alone", "a\rb\r", {"a\rb\r"}},
        {"two CRs before LF", "a\r\r\n", {"a\r"}},
        {"CR inside", "a\rb\n", {"a\rb"}},
        {"byte 26 and NUL", "a\x1a\nb\0c\n"s, {"a\x1a", "b\0c"s}},
        {"long line", long_line + "\r\n" + long_line, {long_line, long_line}},
    };
    // Small chunks part a CR from its LF. With 2, "a\r\nb\r\n" arrives as "a\r", "\nb", "\r\n",
    // and the first CR must still be removed.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{65536}}) {
        for (const Row& row : rows)
            EXPECT_EQ(all_records(row.input, chunk), row.records) << row.name << ", chunk " << chunk;
    }
}

// "header\n" is 7 bytes, so at one byte a read both position and read count must be 7.
TEST(Records, NothingReadPastTheLineFeed) {
    const std::string input = "header\nnext\n";
    MemorySource memory{input, 1};
    Records records;
    records.source = memory_source(memory);
    ASSERT_EQ(next_record(records, false), READ_DONE);
    EXPECT_EQ(records.record, "");  // passed over, not kept
    EXPECT_EQ(memory.position, 7u);
    EXPECT_EQ(memory.reads, 7u);
}

// About a million bytes pass through in records of 100. A capacity below 1000 shows that finished
// records do not pile up in the buffer.
TEST(Records, BufferFollowsTheLongestRecordOnly) {
    std::string input;
    for (int i = 0; i < 10000; ++i) input += std::string(100, 'x') + "\n";
    MemorySource memory{input};
    Records records;
    records.source = memory_source(memory);
    while (next_record(records) == READ_DONE) {}
    EXPECT_LT(records.record.capacity(), 1000u);
}

TEST(Records, EndAndFailureOfTheSource) {
    int calls = 0;
    ByteSource failing{[](void* context, char*, std::size_t) -> long {
                           ++*static_cast<int*>(context);
                           return -1;
                       },
                       &calls};
    Records records;
    records.source = failing;
    EXPECT_EQ(next_record(records), READ_FAILED);

    // A source that has reported its end is not asked again.
    MemorySource memory{"a"};
    // The first call reads "a" and then meets the end, which completes the unended line. That
    // makes two reads, and the later calls must answer without a third.
    Records ended;
    ended.source = memory_source(memory);
    EXPECT_EQ(next_record(ended), READ_DONE);
    EXPECT_EQ(next_record(ended), END_OF_FILE);
    EXPECT_EQ(next_record(ended), END_OF_FILE);
    EXPECT_EQ(memory.reads, 2u);
}

}  // namespace

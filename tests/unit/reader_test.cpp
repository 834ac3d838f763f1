// The free-form reader: read steps and items, from an in-memory source, bit for bit.
#include "program/read_profile.hpp"

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bits.hpp"
#include "core/list_reader.hpp"
#include "core/records.hpp"
#include "memory_source.hpp"

using pycnova::detail::ByteSource;
using pycnova::detail::CONVERSION_ERROR;
using pycnova::detail::END_OF_FILE;
using pycnova::detail::READ_DONE;
using pycnova::detail::READ_FAILED;
using pycnova::detail::SYNTAX_ERROR;

namespace {

// The word cases need these three, since a double literal cannot spell them. An expected NaN never
// equals itself under ==, and == would take -0.0 for 0.0, so values are compared through
// same_bits.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The smallest subnormal, about 4.94E-324. The text 4.9E-324 lies nearest to it, so that case must
// give this value and not zero, while 1E-400 goes to zero.
constexpr double TINY = std::numeric_limits<double>::denorm_min();

// The input of level 1 (header included) and either its three values or the error number.
struct Case {
    const char* name;
    // Built from a literal, the string would end at a NUL byte, so a case holding one needs an
    // explicit length.
    std::string input;
    // READ_DONE means that z, s and t are compared; with any other number they are ignored.
    int error;
    // Expected values in the order of the items in the input: Z, then S, then T.
    double z, s, t;
};

Case ok(const char* name, std::string input, double z, double s, double t) {
    return {name, std::move(input), READ_DONE, z, s, t};
}
// The zeros only fill the fields. ItemGrammar leaves a failing case before it looks at values, so
// what was stored ahead of the error goes unchecked there.
Case fails(const char* name, std::string input, int error) {
    return {name, std::move(input), error, 0, 0, 0};
}

// Each input is a header record followed by the items of one level. A null item shows as 0: "2* 4"
// is two nulls and then 4, giving 0, 0, 4, whereas "7 2* 4" has its three items before the 4 is
// reached. The two error numbers are told apart on purpose: "1E5.5" is taken as an item and fails
// in conversion, while "5E-+3" already fails as syntax. A hex escape swallows the hex digits after
// it, so a new case has to split its literal there.
std::vector<Case> item_cases() {
    // Sits on the length limit of quoted text. At 2049 characters the text is still read as an
    // item and fails only because it is no number; with one more x the same input becomes a syntax
    // error.
    const std::string text_2049(2049, 'x');
    return {
        // Records and blanks.
        ok("one level per line", "h\n10 35.0 4.5\n", 10, 35, 4.5),
        ok("rest of the line ignored", "h\n10 35.0 4.5 99 junk\n", 10, 35, 4.5),
        ok("rest ignored unexamined", "h\n10 35 4.5)'abc --5\n", 10, 35, 4.5),
        ok("level over three lines", "h\n10\n35.0\n4.5\n", 10, 35, 4.5),
        ok("blank and empty lines passed over", "h\n\n   \n\t\r\n10 35 4.5\n", 10, 35, 4.5),
        ok("empty first line is the header", "\n10 35 4.5\n", 10, 35, 4.5),
        ok("header of any bytes", "\xEF\xBB\xBF'/ T ,*)\x1a\x01\xff\n10 35 4.5\n", 10, 35, 4.5),
        fails("header over two lines", "depth\nsalinity temperature\n10 35 4.5\n", SYNTAX_ERROR),
        ok("CR LF line ends", "h\r\n10 35 4.5\r\n", 10, 35, 4.5),
        ok("last line without line end", "h\n10 35 4.5", 10, 35, 4.5),
        fails("CR alone ends no line", "h\r10 35 4.5\r", END_OF_FILE),
        ok("tabs between columns", "h\n10\t35.0\t\t4.5\n", 10, 35, 4.5),
        ok("stray CR where an item is sought", "h\n\r10 \r35,\r4.5\n", 10, 35, 4.5),
        fails("CR directly after a number", "h\n10\r 35 4.5\n", SYNTAX_ERROR),
        fails("one CR before the LF removed, not two", "h\n10 35 4.5\r\r\n", SYNTAX_ERROR),
        fails("byte 26 is no end of file", "h\n10 35 \x1a\n", SYNTAX_ERROR),
        fails("empty file", "", END_OF_FILE),
        fails("header only", "h\n", END_OF_FILE),
        fails("file ends inside the level", "h\n10 35\n\n  \n", END_OF_FILE),

        // The comma rule, null values and the slash.
        ok("null in the middle", "h\n10,,4.5\n", 10, 0, 4.5),
        ok("null first", "h\n,35.0,4.5\n", 0, 35, 4.5),
        ok("null first after blanks and lines", "h\n\n  ,35 4.5\n", 0, 35, 4.5),
        ok("three nulls", "h\n,,,\n", 0, 0, 0),
        ok("slash keeps the rest", "h\n10 35.0 /\n", 10, 35, 0),
        ok("slash directly after a number", "h\n10 35/4.5\n", 10, 35, 0),
        ok("slash first", "h\n/ 1 2 3\n", 0, 0, 0),
        ok("separators with blanks", "h\n10 , 35 ,4.5\n", 10, 35, 4.5),
        ok("decimal comma gives two values", "h\n35,5 1\n", 35, 5, 1),
        ok("comma ending a line, comma starting the next", "h\n10,\n,4.5\n", 10, 0, 4.5),
        ok("comma starting a line after a value", "h\n10\n,35 4.5\n", 10, 35, 4.5),
        fails("closing parenthesis sought", "h\n10 35)\n", SYNTAX_ERROR),

        // Repeat counts.
        ok("count and value", "h\n3*7\n", 7, 7, 7),
        ok("count and zero", "h\n3*0\n", 0, 0, 0),
        ok("count then a single value", "h\n2*1.5 4\n", 1.5, 1.5, 4),
        ok("count beyond the targets", "h\n5*-2\n", -2, -2, -2),
        ok("count one", "h\n1*5 6 7\n", 5, 6, 7),
        ok("count zero gives one", "h\n0*5 6 7\n", 5, 6, 7),
        ok("negative count gives one", "h\n-3*5 6 7\n", 5, 6, 7),
        ok("null count, space", "h\n7 2* 4\n", 7, 0, 0),
        ok("null count, blank", "h\n2* 4\n", 0, 0, 4),
        ok("null count, comma", "h\n2*,4\n", 0, 0, 4),
        ok("null count, tab", "h\n2*\t4\n", 0, 0, 4),
        ok("null count at the line end", "h\n2*\n4\n", 0, 0, 4),
        ok("comma after the consumed comma is null", "h\n1*,,4\n", 0, 0, 4),
        ok("slash after a count", "h\n10 2*/ 5\n", 10, 0, 0),
        fails("asterisk without count", "h\n*5\n", SYNTAX_ERROR),
        fails("count with a point", "h\n2.*5\n", CONVERSION_ERROR),
        fails("count with an exponent", "h\n2E1*5\n", CONVERSION_ERROR),
        fails("count with a bare exponent", "h\n2+1*5\n", CONVERSION_ERROR),
        fails("count as the value of a count", "h\n2*3*4\n", SYNTAX_ERROR),
        fails("count of quoted text", "h\n2*'a'\n", CONVERSION_ERROR),
        fails("count of a bad token", "h\n2*x\n", SYNTAX_ERROR),

        // Number tokens and their conversion.
        ok("bare exponent", "h\n1.0-3 2+4 1.5-3\n", 0.001, 20000, 0.0015),
        ok("D and Q exponents", "h\n1.5D2 1.5q2 1.5d-1\n", 150, 150, 0.15),
        ok("E exponents", "h\n1.5E2 1.5e+2 -1.5E-2\n", 150, 150, -0.015),
        ok("exponent letter alone", "h\n2.5E 3d 4Q\n", 2.5, 3, 4),
        ok("point first or last", "h\n+.5 5. -.25\n", 0.5, 5, -0.25),
        ok("point then exponent", "h\n5.E3 0 0\n", 5000, 0, 0),
        fails("overflow is an error", "h\n1 2 1E400\n", CONVERSION_ERROR),
        ok("underflow to signed zeros", "h\n1E-400 -1E-400 4.9E-324\n", 0.0, -0.0, TINY),
        ok("infinities and NaN", "h\nINF -Infinity nan\n", INF, -INF, NaN),
        ok("words in any case", "h\n+iNf INFINITY NaN\n", INF, INF, NaN),
        fails("word with digits", "h\nInf5 0 0\n", CONVERSION_ERROR),
        fails("word with a letter more", "h\nNaN2 0 0\n", CONVERSION_ERROR),
        fails("word cut by a slash", "h\nN/A 0 0\n", CONVERSION_ERROR),
        fails("other word", "h\nnone\n", CONVERSION_ERROR),
        fails("word runs through an asterisk", "h\nN*5\n", CONVERSION_ERROR),
        fails("truth value", "h\nT\n", CONVERSION_ERROR),
        fails("truth value with points", "h\n.true.\n", CONVERSION_ERROR),
        fails("word starting with a truth letter", "h\nTemp\n", CONVERSION_ERROR),
        fails("lower-case truth value", "h\n1 f\n", CONVERSION_ERROR),
        fails("quoted number", "h\n'10'\n", CONVERSION_ERROR),
        fails("double-quoted number", "h\n\"10\"\n", CONVERSION_ERROR),
        fails("quoted text with a doubled quote", "h\n'it''s' 1 2\n", CONVERSION_ERROR),
        fails("quoted text over two lines", "h\n'ab\ncd' 1 2\n", CONVERSION_ERROR),
        fails("quoted text left open", "h\n'abc\n1 2 3\n", SYNTAX_ERROR),
        fails("quoted text of the longest length", "h\n'" + text_2049 + "'\n", CONVERSION_ERROR),
        fails("quoted text too long", "h\n'" + text_2049 + "x'\n", SYNTAX_ERROR),
        fails("letters", "h\nabc\n", SYNTAX_ERROR),
        fails("exponent first", "h\nE5\n", SYNTAX_ERROR),
        fails("two points", "h\n1..5\n", SYNTAX_ERROR),
        fails("two signs", "h\n--5\n", SYNTAX_ERROR),
        fails("signs around a point", "h\n+.-5\n", SYNTAX_ERROR),
        fails("two exponent signs", "h\n5E-+3\n", SYNTAX_ERROR),
        fails("two exponent letters", "h\n5E3D2\n", SYNTAX_ERROR),
        fails("exponent sign without digits", "h\n5e+\n", SYNTAX_ERROR),
        fails("trailing letter", "h\n1.5x\n", SYNTAX_ERROR),
        fails("point alone", "h\n.\n", SYNTAX_ERROR),
        fails("sign alone", "h\n-\n", SYNTAX_ERROR),
        fails("sign and point", "h\n+.\n", SYNTAX_ERROR),
        fails("trailing sign", "h\n5-\n", SYNTAX_ERROR),
        fails("exponent after a point alone", "h\n.E3\n", SYNTAX_ERROR),
        fails("exponent after a sign", "h\n+E3\n", SYNTAX_ERROR),
        fails("control byte", "h\n1\x01\n", SYNTAX_ERROR),
        fails("byte above 127", "h\n4\xe9\n", SYNTAX_ERROR),
        fails("text after the exponent", "h\n1-2-3\n", CONVERSION_ERROR),
        fails("point in the exponent", "h\n1E5.5\n", CONVERSION_ERROR),
        fails("point and sign without a digit", "h\n.-3\n", CONVERSION_ERROR),
    };
}

// Reads one level of `input` through a source that hands out `chunk` bytes per read.
int read_one(const std::string& input, std::size_t chunk, Profile& profile) {
    // The source reads through this object and advances its position, so it must live until
    // read_levels returns. A new one for each call starts again at the header.
    MemorySource memory{input, chunk};
    return read_levels(memory_source(memory), profile, 1);
}

// Runs each case under both chunk sizes and expects the same outcome, so that no result depends on
// where a read happens to end.
TEST(Reader, ItemGrammar) {
    // With one byte a read, numbers, quoted texts and CR LF pairs are all split between reads.
    // With 65536 the longest case, a little over 2049 bytes, fits into a single read.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
        for (const Case& c : item_cases()) {
            // A fresh profile for each case, or a value left by the case before could stand where
            // a null item should show 0.
            auto profile = std::make_unique<Profile>();
            const int error = read_one(c.input, chunk, *profile);
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
            EXPECT_EQ(error, c.error);
            if (c.error != READ_DONE) continue;
            // Levels are numbered from 1, so the single level read is level 1.
            EXPECT_TRUE(same_bits(profile->Z(1), c.z));
            EXPECT_TRUE(same_bits(profile->S(1), c.s));
            EXPECT_TRUE(same_bits(profile->T(1), c.t));
        }
    }
}

// The profile text of `levels` levels, level i holding i, 30 + i / 100 and i / 10.
std::string levels_text(int levels) {
    // The lines end in CR LF, so a carriage return left on a record would follow the third number
    // directly, which is a syntax error.
    std::string text = "depth salinity temperature\r\n";
    // The padding keeps S at two decimals: level 5 is "5 30.05 0.5", and without the added zero it
    // would read 30.5. It holds up to level 99; level 100 would come out as 30.100.
    for (int i = 1; i <= levels; ++i)
        text += std::to_string(i) + " 30." + (i < 10 ? "0" : "") + std::to_string(i) + " " +
                std::to_string(i / 10) + "." + std::to_string(i % 10) + "\r\n";
    return text;
}

// Reading must end with the line feed of the last level, whatever follows it. The surplus holds an
// unmatched quote and a long run without a line end, which a reader going on would have to deal
// with.
TEST(Reader, WholeProfileStopsAtTheLastRecordNeeded) {
    const std::string profile_text = levels_text(LEVEL_COUNT);
    const std::string input = profile_text + "surplus )'never read\n" + std::string(100000, '*');
    // One byte a read makes the position exact. A larger chunk could fetch surplus bytes together
    // with the last record, and the check on the position would then fail.
    MemorySource memory{input, 1};
    auto profile = std::make_unique<Profile>();
    EXPECT_EQ(read_levels(memory_source(memory), *profile, LEVEL_COUNT), READ_DONE);
    EXPECT_EQ(memory.position, profile_text.size());
    // The literals 98 and 99 here and below rest on LEVEL_COUNT being 98 and have to change with
    // it.
    EXPECT_TRUE(same_bits(profile->Z(98), 98));
    EXPECT_TRUE(same_bits(profile->S(98), 30.98));
    EXPECT_TRUE(same_bits(profile->T(98), 9.8));
    // The element after the last level must be untouched, which shows that no value was stored
    // beyond the count asked for.
    EXPECT_TRUE(same_bits(profile->Z(99), 0));
}

// One level fewer than asked for is an error, but the levels read before the end stay in the
// profile, as level 97 shows.
TEST(Reader, MissingLastLevelIsEndOfFile) {
    const std::string input = levels_text(LEVEL_COUNT - 1);
    MemorySource memory{input};
    auto profile = std::make_unique<Profile>();
    EXPECT_EQ(read_levels(memory_source(memory), *profile, LEVEL_COUNT), END_OF_FILE);
    EXPECT_TRUE(same_bits(profile->T(97), 9.7));
}

// Whatever ends a step, the next one begins with a new record and nothing carries over.
TEST(Reader, EachStepStartsAtANewRecord) {
    // The expected values of both levels, each in the order Z, S, T.
    struct Row {
        const char* name;
        const char* input;
        double level1[3], level2[3];
    };
    // In "4*9" three of the four repeats fill level 1 and the fourth is dropped, so level 2 starts
    // at 1. In the separator row the comma after 3 is forgotten with its record; the comma opening
    // the next line then makes a null, giving 0, 5, 6. In the last row level 1 takes 2 and 3 from
    // the second line, and the 4 left there is lost.
    const Row rows[] = {
        {"values left over", "h\n1 2 3 4\n5 6 7\n", {1, 2, 3}, {5, 6, 7}},
        {"repetition left over", "h\n4*9\n1 2 3\n", {9, 9, 9}, {1, 2, 3}},
        {"null repetition left over", "h\n5*\n1 2 3\n", {0, 0, 0}, {1, 2, 3}},
        {"slash", "h\n1 / 2 3\n4 5 6\n", {1, 0, 0}, {4, 5, 6}},
        {"separator left over", "h\n1 2 3,\n,5 6\n", {1, 2, 3}, {0, 5, 6}},
        {"level ending a line started by the last", "h\n1\n2 3 4\n5 6 7\n", {1, 2, 3}, {5, 6, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemorySource memory{row.input};
        auto profile = std::make_unique<Profile>();
        // Values after a failed read would mean nothing, so the first failure ends the whole test,
        // later rows included.
        ASSERT_EQ(read_levels(memory_source(memory), *profile, 2), READ_DONE);
        const double got[2][3] = {{profile->Z(1), profile->S(1), profile->T(1)},
                                  {profile->Z(2), profile->S(2), profile->T(2)}};
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(same_bits(got[0][k], row.level1[k])) << "level 1, value " << k + 1;
            EXPECT_TRUE(same_bits(got[1][k], row.level2[k])) << "level 2, value " << k + 1;
        }
    }
}

// A negative count from the source is a failure and is reported as such, not as the end of the
// file. It strikes on the very first read, while the header is still being sought.
TEST(Reader, FailedReadStopsTheReader) {
    ByteSource failing{[](void*, char*, std::size_t) -> long { return -1; }, nullptr};
    auto profile = std::make_unique<Profile>();
    EXPECT_EQ(read_levels(failing, *profile, 1), READ_FAILED);
}

}  // namespace

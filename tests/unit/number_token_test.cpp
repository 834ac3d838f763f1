// Number tokens: where a scan ends, and conversion to the nearest double at the edges of the range.
#include "core/number_token.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bits.hpp"
#include "core/records.hpp"

using pycnova::detail::CONVERSION_ERROR;
using pycnova::detail::convert_count;
using pycnova::detail::convert_number;
using pycnova::detail::convert_short_decimal;
using pycnova::detail::READ_DONE;
using pycnova::detail::scan_number;
using pycnova::detail::scan_short_decimal;
using pycnova::detail::SYNTAX_ERROR;
using pycnova::detail::TokenScan;

namespace {

using limits = std::numeric_limits<double>;

TEST(NumberToken, ScanEnds) {
    struct Row {
        const char* text;
        int error;
        std::size_t length;
        bool repeat;
    };
    const Row rows[] = {
        {"12.5 7", READ_DONE, 4, false},   {"12.5,7", READ_DONE, 4, false},
        {"12.5/", READ_DONE, 4, false},    {"12.5)", READ_DONE, 4, false},
        {"12.5\t", READ_DONE, 4, false},   {"-1.5D+3", READ_DONE, 7, false},
        {"3*1.5", READ_DONE, 1, true},     {"-3*", READ_DONE, 2, true},
        {"*3", SYNTAX_ERROR, 0, false},    {"+*3", SYNTAX_ERROR, 0, false},
        {"N*5 1", READ_DONE, 3, false},    {"-inf'x 1", READ_DONE, 6, false},
        {"12.5'", SYNTAX_ERROR, 0, false}, {"12.5\r", SYNTAX_ERROR, 0, false},
    };
    for (const Row& row : rows) {
        TokenScan scan;
        EXPECT_EQ(scan_number(row.text, scan), row.error) << row.text;
        if (row.error != READ_DONE) continue;
        EXPECT_EQ(scan.length, row.length) << row.text;
        EXPECT_EQ(scan.repeat, row.repeat) << row.text;
    }
}

// 2^1024 - 2^970, halfway between the largest finite double and 2^1024: a tie, which rounds to the
// even neighbour 2^1024 and so overflows.
const std::string DBL_MAX_HALFWAY =
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775872070"
    "9633028641669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447"
    "5730270069855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904"
    "174497792";
const std::string JUST_BELOW_HALFWAY = DBL_MAX_HALFWAY.substr(0, DBL_MAX_HALFWAY.size() - 1) + "1";

TEST(NumberToken, ConversionToTheNearestDouble) {
    struct Row {
        std::string token;
        int error;
        double value;
    };
    const std::vector<Row> rows = {
        {"25", READ_DONE, 25},
        {"0.1", READ_DONE, 0.1},
        {"3.141592653589793238462643383279502884197169399375105820974944", READ_DONE, 3.141592653589793},
        {"-0", READ_DONE, -0.0},
        {"+0.0e5", READ_DONE, 0.0},
        {"1.5E3", READ_DONE, 1500},
        {"1.5e3", READ_DONE, 1500},
        {"1.5D3", READ_DONE, 1500},
        {"1.5d3", READ_DONE, 1500},
        {"1.5Q3", READ_DONE, 1500},
        {"1.5q3", READ_DONE, 1500},
        {"1.5+3", READ_DONE, 1500},
        {"1.5-3", READ_DONE, 0.0015},
        {"-1.5-3", READ_DONE, -0.0015},
        {"2.5E", READ_DONE, 2.5},
        {"5.", READ_DONE, 5},
        {".5", READ_DONE, 0.5},
        {"-.5d0", READ_DONE, -0.5},
        {"1.7976931348623157E308", READ_DONE, limits::max()},
        {JUST_BELOW_HALFWAY, READ_DONE, limits::max()},
        {DBL_MAX_HALFWAY, CONVERSION_ERROR, 0},
        {"-1.8E308", CONVERSION_ERROR, 0},
        {"1E400", CONVERSION_ERROR, 0},
        {"1E99999999999999999999999", CONVERSION_ERROR, 0},
        {"1" + std::string(500, '0') + "E-100", CONVERSION_ERROR, 0},  // 1E400 with a negative exponent
        {"2.2250738585072014E-308", READ_DONE, limits::min()},
        {"2.2250738585072011E-308", READ_DONE, limits::min() - limits::denorm_min()},  // largest subnormal
        {"4.9E-324", READ_DONE, limits::denorm_min()},
        {"2.4703282292062328E-324", READ_DONE, limits::denorm_min()},  // just above half the smallest
        {"2.4703282292062327E-324", READ_DONE, 0.0},                   // just below it
        {"1E-400", READ_DONE, 0.0},
        {"-1E-400", READ_DONE, -0.0},
        {"1D-99999999999999999999999", READ_DONE, 0.0},
        {"0." + std::string(500, '0') + "1E100", READ_DONE, 0.0},  // 1E-401 with a positive exponent
        {"0E99999999999999999999999", READ_DONE, 0.0},
        {"0." + std::string(400, '0') + "1E401", READ_DONE, 1},
        {"1" + std::string(400, '0') + "E-400", READ_DONE, 1},
        {"inf", READ_DONE, limits::infinity()},
        {"+Infinity", READ_DONE, limits::infinity()},
        {"-INF", READ_DONE, -limits::infinity()},
        {"NaN", READ_DONE, limits::quiet_NaN()},
        {"-nan", READ_DONE, -limits::quiet_NaN()},
        {"infinit", CONVERSION_ERROR, 0},
        {"nan(1", CONVERSION_ERROR, 0},
        {"N", CONVERSION_ERROR, 0},
        {"1-2-3", CONVERSION_ERROR, 0},
        {"1E5.5", CONVERSION_ERROR, 0},
        {"1E3.", CONVERSION_ERROR, 0},
        {"5E3-2", CONVERSION_ERROR, 0},
        {".-3", CONVERSION_ERROR, 0},
        {"", CONVERSION_ERROR, 0},
    };
    for (const Row& row : rows) {
        double value = 7;
        const std::string shown = row.token.substr(0, 40);
        EXPECT_EQ(convert_number(row.token, value), row.error) << shown;
        if (row.error != READ_DONE) continue;
        EXPECT_TRUE(same_bits(value, row.value)) << shown;
    }
}

// Plain decimals, the usual token, take a shorter way than other forms: every one must still give
// the bits std::from_chars gives. Digits from 1 to 20, the point anywhere, a sign or none, and the
// cases at the edges of that way (2^53, 22 and 23 decimals, zeros).
TEST(NumberToken, PlainDecimalsConvertAsFromChars) {
    std::mt19937_64 random(20261222);
    std::vector<std::string> tokens = {"9007199254740992",
                                       "9007199254740993",
                                       "4503599627370495",
                                       "0.0000000000000000000001",
                                       "0.00000000000000000000001",
                                       "1.0000000000000000000000",
                                       "-0.0",
                                       "0.",
                                       ".5",
                                       "-.5",
                                       "000000000000000000012.5"};
    for (int k = 0; k < 200000; ++k) {
        const int digits = 1 + static_cast<int>(random() % 20);
        std::string token = random() % 2 ? "-" : "";
        const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) token += '.';
            token += static_cast<char>('0' + random() % 10);
        }
        tokens.push_back(token);
    }
    for (const std::string& token : tokens) {
        double expected = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), expected);
        ASSERT_TRUE(error == std::errc{} && end == token.data() + token.size()) << token;
        double value = 7;
        ASSERT_EQ(convert_number(token, value), READ_DONE) << token;
        ASSERT_TRUE(same_bits(value, expected)) << token;
    }
}

// The scan and conversion in one go must agree with the scan for every text that starts like a
// plain decimal, whatever follows it (what ends a token, an asterisk, a second point, an exponent,
// a sign, a letter), and its value must be the one std::from_chars gives for the token's text, a
// reference that shares no code with it. Where it declines, the two steps decide.
TEST(NumberToken, ShortDecimalScanAgreesWithScanAndConversion) {
    std::mt19937_64 random(1222);
    const std::string after[] = {"",   " 7", "\t",  ",",  "/", ")", "*",  ".",
                                 ".5", "e3", "D-2", "-3", "+", "x", "\r", "'"};
    for (int k = 0; k < 100000; ++k) {
        const int digits = static_cast<int>(random() % 19);  // none at all too
        std::string text = random() % 3 == 0 ? "-" : "";
        const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 2));
        for (int d = 0; d < digits; ++d) {
            if (d == point) text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (point == digits && random() % 2) text += '.';
        text += after[random() % std::size(after)];

        TokenScan fused, scanned;
        double fused_value = 7, expected = 7;
        if (!scan_short_decimal(text, fused, fused_value)) continue;
        ASSERT_EQ(scan_number(text, scanned), READ_DONE) << text;
        ASSERT_EQ(fused.length, scanned.length) << text;
        ASSERT_FALSE(scanned.repeat) << text;
        const char* const last = text.data() + scanned.length;
        const auto [end, error] = std::from_chars(text.data(), last, expected);
        ASSERT_TRUE(error == std::errc{} && end == last) << text;
        ASSERT_TRUE(same_bits(fused_value, expected)) << text;
        double whole = 7;  // the same text as a whole field, as a table's number is converted
        ASSERT_TRUE(convert_short_decimal(text.substr(0, scanned.length), whole)) << text;
        ASSERT_TRUE(same_bits(whole, expected)) << text;
    }
    TokenScan scan;
    double value = 7;
    for (const char* declined :
         {"", "-", ".", "-.", "1*", "2.5*3", "1.2.3", "1e5", "1-2", "+5", "1x", "12345678901234567"})
        EXPECT_FALSE(scan_short_decimal(declined, scan, value)) << declined;
    for (const char* declined : {"", "-", ".", "1 ", " 1", "1,", "1.2.3", "1e5", "+5", "9007199254740992",
                                 "0.00000000000000000000001"})
        EXPECT_FALSE(convert_short_decimal(declined, value)) << declined;
}

TEST(NumberToken, RepeatCounts) {
    struct Row {
        const char* token;
        int error;
        std::int64_t count;
    };
    const Row rows[] = {
        {"3", READ_DONE, 3},
        {"+3", READ_DONE, 3},
        {"-2", READ_DONE, -2},
        {"0003", READ_DONE, 3},
        {"99999999999999999999999", READ_DONE, std::numeric_limits<std::int64_t>::max()},
        {"3.", CONVERSION_ERROR, 0},
        {"3E0", CONVERSION_ERROR, 0},
        {"3d", CONVERSION_ERROR, 0},
        {"3+1", CONVERSION_ERROR, 0},
    };
    for (const Row& row : rows) {
        std::int64_t count = 0;
        EXPECT_EQ(convert_count(row.token, count), row.error) << row.token;
        if (row.error != READ_DONE) continue;
        EXPECT_EQ(count, row.count) << row.token;
    }
}

}  // namespace

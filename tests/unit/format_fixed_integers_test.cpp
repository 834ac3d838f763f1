// FORMAT_FIXED works most numbers out in integers and leaves the rest to std::to_chars; both must give
// the same field. Compared here with the to_chars rendering over values of every binary exponent the
// integer path takes, its exact halves included, and across the edge where it hands over. The table's
// data line writes its fields itself; it must give the same bytes as to_chars, field by field.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/format_fixed.hpp"
#include "core/table_lines.hpp"

using pycnova::detail::FORMAT_FIXED;

using pycnova::detail::FixedField;
using pycnova::detail::render_level;
using pycnova::detail::TABLE_COLUMN_COUNT;
using pycnova::detail::TableLine;

namespace {

constexpr int WIDTH = 30;

// The field as std::to_chars renders x: fixed with d decimals ("3." for none), no sign on a zero
// result, right-justified in `width`, asterisks when too wide; the special values by their names.
std::string to_chars_field(double x, int d, std::size_t width = WIDTH) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, d).ptr;
    std::string t(text, end);
    if (std::isnan(x)) t = "NaN";
    if (std::isinf(x)) t = x > 0 ? "Infinity" : "-Infinity";
    if (d == 0) t += '.';
    if (t[0] == '-' && t.find_first_not_of("0.", 1) == std::string::npos) t.erase(0, 1);
    if (t.size() > width) return std::string(width, '*');
    return std::string(width - t.size(), ' ') + t;
}

// Values for d decimals: random bit patterns of each exponent below 2^53, exact halves j / 2^(d+1)
// (j odd), their neighbours one unit in the last place away, and the values about 2^53.
std::vector<double> values(int d) {
    std::mt19937_64 random(20260 + static_cast<unsigned>(d));
    std::vector<double> xs = {0.0, -0.0, 0x1p53, -0x1p53, std::nextafter(0x1p53, 0.0), 0x1p-1074, 0x1p-64};
    for (int exponent = -80; exponent < 53; ++exponent) {
        for (int k = 0; k < 40; ++k) {
            const std::uint64_t fraction = random() & ((std::uint64_t{1} << 52) - 1);
            const auto biased = static_cast<std::uint64_t>(exponent + 1023);
            const double x = std::bit_cast<double>(biased << 52 | fraction);
            xs.push_back(k % 2 == 0 ? x : -x);
        }
    }
    for (int k = 0; k < 4000; ++k) {
        const auto j = static_cast<double>((random() >> (14 + k % 40)) | 1);
        const double half = std::ldexp(j, -(d + 1));
        for (double x : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300)})
            xs.insert(xs.end(), {x, -x});
    }
    return xs;
}

TEST(FormatFixed, IntegerPathAgreesWithToChars) {
    for (int d = 0; d <= 4; ++d) {
        for (double x : values(d)) {
            const FixedField field = FORMAT_FIXED(x, WIDTH, d);
            ASSERT_EQ(field.view(), to_chars_field(x, d))
                << std::hexfloat << x << " with " << d << " decimals";
        }
    }
}

// Renders xs six to a data line (the last line filled up with the first values) and compares each
// line with the to_chars fields, each after a blank, and CR LF.
void expect_lines_as_to_chars(const std::vector<double>& xs) {
    TableLine line;
    for (std::size_t first = 0; first < xs.size(); first += TABLE_COLUMN_COUNT) {
        double values[TABLE_COLUMN_COUNT];
        std::string expected;
        for (std::size_t k = 0; k < TABLE_COLUMN_COUNT; ++k) {
            values[k] = xs[(first + k) % xs.size()];
            expected += ' ' + to_chars_field(values[k], 3, 18);
        }
        expected += "\r\n";
        render_level(line, values);
        ASSERT_EQ(line.view(), expected) << std::hexfloat << values[0] << ' ' << values[1] << ' ' << values[2]
                                         << ' ' << values[3] << ' ' << values[4] << ' ' << values[5];
    }
}

TEST(DataLine, EdgesAsToChars) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr double MAX = std::numeric_limits<double>::max();
    const std::vector<double> edges = {
        // Zeros, and values that round to zero: no sign.
        0.0,
        -0.0,
        0.0004,
        -0.0004,
        0x1p-1074,
        -0x1p-1074,
        0x1p-1022,
        -0x1p-64,
        0x1p-65,
        -0.000499,
        // Decimal halves that lie off them in binary, and exact binary halves, ties to even.
        0.0005,
        -0.0005,
        2.5e-3,
        -2.5e-3,
        0.0015,
        0.125,
        1.0625,
        -1.0625,
        0.1875,
        -0.4375,
        2.0005,
        1.0005,
        0.9995,
        9.9995,
        999.9995,
        999.9996,
        -999.9996,
        0x1.fffffffffffffp-1,
        // The widest fields and the first overflows, either sign, and the edge of the integer path.
        99999999999999.98,
        1e14,
        -9999999999999.998,
        -1e13,
        -99999999999999.98,
        1e15,
        1e16,
        -1e16,
        0x1p53,
        -0x1p53,
        0x1.fffffffffffffp52,
        -0x1.fffffffffffffp52,
        0x1.0000000000001p53,
        // What FORMAT_FIXED alone renders.
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        INF,
        -INF,
        MAX,
        -MAX,
        // Values of each column.
        10.0,
        35.1,
        15.2,
        1026.123456,
        100663.1,
        3.2,
        -1.8,
        100.0,
        11000.0,
        1.2e8,
        -999.9999,
    };
    expect_lines_as_to_chars(edges);
}

// Random bit patterns (any double, and every exponent below 2^53 with its exact halves), then each
// column's realistic range, both as continuous values and as decimals of four places, which lie
// beside the halves of the third.
TEST(DataLine, RandomValuesAsToChars) {
    std::mt19937_64 random(20261);
    std::vector<double> xs = values(3);
    for (int k = 0; k < 1'000'000; ++k) xs.push_back(std::bit_cast<double>(random()));
    struct Range {
        double low, high;
    };
    for (const Range range : {Range{0, 11000}, Range{0, 42}, Range{-2, 35}, Range{1000, 1080},
                              Range{0, 1.2e8}, Range{-1e3, 1e3}}) {
        std::uniform_real_distribution<double> uniform(range.low, range.high);
        for (int k = 0; k < 250'000; ++k) {
            xs.push_back(uniform(random));
            xs.push_back(std::round(uniform(random) * 1e4) / 1e4);
        }
    }
    expect_lines_as_to_chars(xs);
}

}  // namespace

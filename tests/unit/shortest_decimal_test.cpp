// Shortest decimals: put_shortest must write the bytes std::to_chars writes (but "nan" for every
// NaN), for the values where the layout changes (fixed against scientific, the point's place, two or three
// exponent digits), the special values and the ends of the range, and for millions of values of every kind.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pycnova/shortest_decimal.hpp"

using pycnova::put_shortest;
using pycnova::SHORTEST_DECIMAL_BYTES;
using pycnova::SHORTEST_DECIMAL_ROOM;

namespace {

using limits = std::numeric_limits<double>;

// What put_shortest writes: to_chars' text, except "nan" for every NaN, whatever its sign.
std::string by_to_chars(double x) {
    char text[64];
    if (std::isnan(x)) return "nan";
    return {text, std::to_chars(text, text + sizeof text, x).ptr};
}

std::string by_put_shortest(double x) {
    char text[SHORTEST_DECIMAL_ROOM + 8];
    const char* const end = put_shortest(text, x);
    EXPECT_LE(static_cast<std::size_t>(end - text), SHORTEST_DECIMAL_BYTES);
    return std::string(static_cast<const char*>(text), end);
}

// Each value and its neighbours one unit in the last place away, of both signs.
void expect_same_around(const std::vector<double>& values) {
    for (const double value : values)
        for (const double x : {std::nextafter(value, 0.0), value, std::nextafter(value, limits::infinity())})
            for (const double signed_x : {x, -x}) {
                ASSERT_EQ(by_put_shortest(signed_x), by_to_chars(signed_x)) << std::hexfloat << signed_x;
            }
}

TEST(ShortestDecimal, EdgesOfTheLayout) {
    std::vector<double> values = {0.0,
                                  limits::infinity(),
                                  limits::quiet_NaN(),
                                  limits::denorm_min(),
                                  limits::min(),
                                  limits::max(),
                                  0x1p53 - 1,
                                  0x1p53,
                                  0x1p53 + 2,
                                  0x1p63,
                                  0.1,
                                  1.0 / 3,
                                  2.0 / 3,
                                  123456.789,
                                  1021.8876385388678,
                                  5.91913037106481e-06,
                                  9.999999999999999e22};
    // Powers of ten and numbers of one to seventeen digits at every place from 10^-30 to 10^30:
    // the choice between the notations turns on the digit count and the exponent together.
    for (int place = -30; place <= 30; ++place)
        for (const double digits : {1.0, 12.0, 125.0, 1234567.0, 123456789012.0, 12345678901234567.0})
            values.push_back(digits * std::pow(10.0, place));
    expect_same_around(values);
}

// A NaN's sign and payload are whatever the operations that made it left (x86 makes a negative
// one, and which of two NaNs an operation passes on is the compiler's choice), so that a text by
// the sign would differ between builds: every NaN is "nan".
TEST(ShortestDecimal, EveryNaNIsWrittenTheSame) {
    for (const std::uint64_t bits :
         {0x7ff8000000000000ULL, 0xfff8000000000000ULL, 0x7ff0000000000001ULL, 0xfff0000000000001ULL,
          0x7fffffffffffffffULL, 0xffffffffffffffffULL, 0xfff8000000012345ULL}) {
        EXPECT_EQ(by_put_shortest(std::bit_cast<double>(bits)), "nan") << std::hex << bits;
    }
}

// Random bit patterns (every exponent), random significands at the exponents of usual data,
// decimals of up to 13 digits at places from 10^0 to 10^-19 (as the results of a table look), and
// integers of every size.
TEST(ShortestDecimal, MillionsOfValuesAsToChars) {
    std::mt19937_64 random(20261225);
    constexpr int COUNT = 2'000'000;  // 200 million were compared once, by hand
    for (int k = 0; k < COUNT; ++k) {
        double x = 0;
        switch (k % 4) {
            case 0:
                x = std::bit_cast<double>(random());
                break;
            case 1:
                x = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 90);
                break;
            case 2:
                x = static_cast<double>(static_cast<std::int64_t>(random() % 20'000'000'000'000) -
                                        10'000'000'000'000) /
                    std::pow(10.0, static_cast<double>(random() % 20));
                break;
            default:
                x = static_cast<double>(random() >> (random() % 64));
                break;
        }
        ASSERT_EQ(by_put_shortest(x), by_to_chars(x)) << std::hexfloat << x;
    }
}

}  // namespace

// FORMAT_FIXED works most numbers out in integers and leaves the rest to std::to_chars; both must give
// the same field. Compared here with the to_chars rendering over values of every binary exponent the
// integer path takes, its exact halves included, and across the edge where it hands over.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/format_fixed.hpp"

namespace {

constexpr int WIDTH = 30;

// The field as std::to_chars renders x: fixed with d decimals ("3." for none), no sign on a zero
// result, right-justified, asterisks when too wide.
std::string to_chars_field(double x, int d) {
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, d).ptr;
    std::string t(text, end);
    if (d == 0) t += '.';
    if (t[0] == '-' && t.find_first_not_of("0.", 1) == std::string::npos) t.erase(0, 1);
    if (t.size() > WIDTH) return std::string(WIDTH, '*');
    return std::string(WIDTH - t.size(), ' ') + t;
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

}  // namespace

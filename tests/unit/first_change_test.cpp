// The scans that find the first value a rule changes (the range rule, a CF decoding) against the
// rule applied value by value: one changed value placed about the edges of the blocks the scans
// pass over whole, and values that look changed but are not.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pycnova/cf_inputs.hpp"
#include "pycnova/quality.hpp"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The first index where `changes` holds, value by value.
template <typename F>
std::size_t first_by_value(const std::vector<double>& v, const F& changes) {
    for (std::size_t i = 0; i < v.size(); ++i)
        if (changes(v[i])) return i;
    return v.size();
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Arrays of `n` values of 35 with `value` at `at` (none where at >= n).
std::vector<double> with(std::size_t n, std::size_t at, double value) {
    std::vector<double> v(n, 35.0);
    if (at < n) v[at] = value;
    return v;
}

const std::size_t SIZES[] = {0, 1, 255, 256, 257, 1000, 2048};
const std::size_t PLACES[] = {0, 1, 254, 255, 256, 257, 511, 512, 999, 2047, 5000};

TEST(FirstChange, RangeRuleAsValueByValue) {
    const double quiet_negative = -NaN;
    const double values[] = {1.99, 41.01, 1999.0,         -3.0,
                             45.0, NaN,   quiet_negative, 2.0,
                             41.0, 40.0,  -2.5,           std::numeric_limits<double>::infinity()};
    for (const std::size_t n : SIZES)
        for (const std::size_t at : PLACES)
            for (const double x : values) {
                SCOPED_TRACE(std::to_string(n) + " values, " + std::to_string(x) + " at " +
                             std::to_string(at));
                const std::vector<double> v = with(n, at, x);
                EXPECT_EQ(pycnova::first_salinity_out_of_range(v), first_by_value(v, [](double y) {
                              return !std::isnan(y) && !pycnova::salinity_in_range(y);
                          }));
                EXPECT_EQ(pycnova::first_temperature_out_of_range(v), first_by_value(v, [](double y) {
                              return !std::isnan(y) && !pycnova::temperature_in_range(y);
                          }));
            }
}

TEST(FirstChange, DecodingAsValueByValue) {
    using pycnova::CfDecoding;
    const double fill = 9.969209968386869e36;
    const double signalling = std::bit_cast<double>(std::uint64_t{0x7ff0000000000001});
    CfDecoding plain, filled, ranged, many, scaled, wrapped;
    filled.missing = {fill};
    ranged.lowest = 0.0;
    ranged.highest = 40.0;
    many.missing = {-1.0, -2.0, -3.0, -4.0, 7.5};
    scaled.scaled = true;
    scaled.scale = 1.0;  // changes no number, yet goes through the arithmetic
    wrapped.wrap = 65536.0;
    struct Case {
        const char* name;
        const CfDecoding& d;
    };
    const Case decodings[] = {{"plain", plain},       {"a fill value", filled}, {"a valid range", ranged},
                              {"five missing", many}, {"scaled", scaled},       {"wrapped", wrapped}};
    const double values[] = {NaN, -NaN, signalling, fill, 7.5, -4.0, 45.0, -0.5, 0.0, -0.0, 40.0, 35.0};
    for (const Case& c : decodings)
        for (const std::size_t n : SIZES)
            for (const std::size_t at : PLACES)
                for (const double x : values) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " values, " +
                                 std::to_string(x) + " at " + std::to_string(at));
                    const std::vector<double> v = with(n, at, x);
                    EXPECT_EQ(pycnova::cf_first_decoded_change(c.d, v), first_by_value(v, [&c](double y) {
                                  return !same_bits(pycnova::cf_decoded(c.d, y), y);
                              }));
                }
}

}  // namespace

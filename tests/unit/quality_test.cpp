// The range rule: the edges of each range, what counts as made missing, and a .cnv cast with a
// spike on its first scan and an instrument's span limit.
#include "pycnova/quality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pycnova/cnv.hpp"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(RangeRule, EdgesAreInside) {
    struct Case {
        double z, s, t;
        bool kept;
    };
    constexpr Case CASES[] = {
        {0, 35, 10, true},    {-5, 2, -2.5, true},    {11000, 41, 40, true},  {-5.0000001, 35, 10, false},
        {10, 1.99, 10, false}, {10, 41.01, 10, false}, {10, 35, -2.51, false}, {10, 35, 40.01, false},
        {10, 1999, 10, false}, {10, 35, 99, false},
    };
    for (const Case& c : CASES) {
        double z = c.z, s = c.s, t = c.t;
        EXPECT_EQ(pycnova::apply_range_rule({&z, 1}, {&s, 1}, {&t, 1}), c.kept ? 0U : 1U) << c.z << " " << c.s << " " << c.t;
        EXPECT_EQ(!std::isnan(z) && !std::isnan(s) && !std::isnan(t), c.kept);
    }
}

// Only the value out of range becomes missing, and a level missing before is not counted again.
TEST(RangeRule, CountsTheLevelsItMadeMissing) {
    std::vector<double> z = {0, 10, NaN, 30, -20};
    std::vector<double> s = {35, 1999, 1999, 35, 35};
    std::vector<double> t = {10, 10, 10, NaN, 10};
    EXPECT_EQ(pycnova::apply_range_rule(z, s, t), 2U);
    EXPECT_TRUE(std::isnan(s[1]) && t[1] == 10 && z[1] == 10);
    EXPECT_TRUE(std::isnan(s[2]));
    EXPECT_TRUE(std::isnan(z[4]) && s[4] == 35);
    EXPECT_EQ(s[0], 35);
}

std::string field(const std::string& text) { return std::string(11 - text.size(), ' ') + text; }

// A raw cast whose first scan is a spike (S = T = 99 at 162.5 m), with a salinity at the span limit
// further down: the range rule takes both out, and the downcast rule then keeps the way down.
TEST(RangeRule, ComesBeforeTheDowncastRule) {
    std::string bytes = "# name 0 = depSM: D\n# name 1 = t090C: T\n# name 2 = sal00: S\n*END*\n";
    bytes += field("162.5") + field("99") + field("99") + "\n";
    const char* depths[] = {"0.5", "1.5", "2.5", "3.5", "2.5", "4.5"};
    for (const char* z : depths) bytes += field(z) + field("10") + field(z == depths[3] ? "1999" : "35") + "\n";
    pycnova::CnvOptions options;
    options.downcast = true;
    const pycnova::CnvCast r = pycnova::read_cnv(bytes, options);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.out_of_range, 2U);
    EXPECT_EQ(r.left_out, 1U);  // the loop back to 2.5 m
    EXPECT_EQ(r.cast.z, (std::vector<double>{0.5, 1.5, 2.5, 4.5}));
    options.range_check = false;
    const pycnova::CnvCast unchecked = pycnova::read_cnv(bytes, options);
    EXPECT_EQ(unchecked.cast.z, (std::vector<double>{162.5}));
    EXPECT_EQ(unchecked.out_of_range, 0U);
}

}  // namespace

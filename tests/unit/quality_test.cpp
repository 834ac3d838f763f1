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
        {0, 35, 10, true},     {-5, 2, -2.5, true},    {11000, 41, 40, true},  {-5.0000001, 35, 10, false},
        {10, 1.99, 10, false}, {10, 41.01, 10, false}, {10, 35, -2.51, false}, {10, 35, 40.01, false},
        {10, 1999, 10, false}, {10, 35, 99, false},
    };
    for (const Case& c : CASES) {
        double z = c.z, s = c.s, t = c.t;
        EXPECT_EQ(pycnova::apply_range_rule({&z, 1}, {&s, 1}, {&t, 1}), c.kept ? 0U : 1U)
            << c.z << " " << c.s << " " << c.t;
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
    for (const char* z : depths)
        bytes += field(z) + field("10") + field(z == depths[3] ? "1999" : "35") + "\n";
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

TEST(QualityFlags, EachSchemeAcceptsItsGoodFlags) {
    using pycnova::FlagScheme;
    EXPECT_EQ(pycnova::default_accepted_flags(FlagScheme::argo), (std::vector<double>{1, 2}));
    EXPECT_EQ(pycnova::default_accepted_flags(FlagScheme::wod), (std::vector<double>{0}));
    EXPECT_EQ(pycnova::default_accepted_flags(FlagScheme::qartod), (std::vector<double>{1}));
    EXPECT_EQ(pycnova::default_accepted_flags(FlagScheme::cnv), (std::vector<double>{0}));
    const std::vector<double> argo = pycnova::default_accepted_flags(FlagScheme::argo);
    EXPECT_TRUE(pycnova::flag_accepted(2, argo));
    EXPECT_FALSE(pycnova::flag_accepted(4, argo));
    EXPECT_TRUE(pycnova::flag_accepted(NaN, argo));  // no flag, no judgement
}

TEST(QualityFlags, MeaningsDecideWhatIsGood) {
    struct Case {
        std::vector<double> values;
        const char* meanings;
        std::vector<double> accepted;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 9}, "pass not_evaluated suspect fail missing", {1}},  // QARTOD
        {{0, 1, 2, 3, 4},
         "no_qc good_data probably_good_data bad_data_that_are_potentially_correctable bad_data",
         {1, 2}},
        {{1, 2, 3}, " Good  PROBABLY_GOOD_VALUE\tbad ", {1, 2}},
        {{0, 1}, "accepted rejected", {0}},
        {{1, 2}, "good", {}},             // the lists do not pair up
        {{1}, "good probably_good", {}},  // nor here
        {{1, 2}, "goodness good_datum", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pycnova::accepted_by_meaning(c.values, c.meanings), c.accepted) << c.meanings;
}

TEST(QualityFlags, ListsAsTheOptionsGiveThem) {
    EXPECT_EQ(pycnova::parse_flag_list("1,2"), (std::vector<double>{1, 2}));
    EXPECT_EQ(pycnova::parse_flag_list("0"), (std::vector<double>{0}));
    for (const char* bad : {"", "1,", ",1", "1;2", "good", "nan", "1 2"})
        EXPECT_FALSE(pycnova::parse_flag_list(bad).has_value()) << '"' << bad << '"';
}

// A .cnv file's flag column: a scan flagged otherwise than accepted is a missing level, before the
// range rule and the downcast rule.
TEST(QualityFlags, TheCnvFlagColumn) {
    std::string bytes =
        "# name 0 = depSM: D\n# name 1 = t090C: T\n# name 2 = sal00: S\n# name 3 = flag:  0.000e+00\n"
        "# bad_flag = -9.990e-29\n*END*\n";
    bytes += field("1") + field("10") + field("35") + field("0.000e+00") + "\n";
    bytes +=
        field("40") + field("99") + field("99") + field("-9.990e-29") + "\n";  // flagged, and out of range
    bytes += field("2") + field("10") + field("35") + field("1") + "\n";
    bytes += field("3") + field("10") + field("35") + field("0") + "\n";
    pycnova::CnvOptions options;
    options.downcast = true;
    const pycnova::CnvCast r = pycnova::read_cnv(bytes, options);
    ASSERT_FALSE(r.error);
    // The bad flag in the flag column is NaN: no flag, so only the range rule takes that scan out.
    EXPECT_EQ(r.flagged, 1U);
    EXPECT_EQ(r.out_of_range, 1U);
    EXPECT_EQ(r.cast.z, (std::vector<double>{1, 3}));
    options.accepted_flags = std::vector<double>{0, 1};
    EXPECT_EQ(pycnova::read_cnv(bytes, options).cast.z, (std::vector<double>{1, 2, 3}));
    options.qc = false;
    options.range_check = false;
    const pycnova::CnvCast raw = pycnova::read_cnv(bytes, options);
    EXPECT_EQ(raw.cast.z, (std::vector<double>{1, 40}));
    EXPECT_EQ(raw.flagged + raw.out_of_range, 0U);
}

}  // namespace

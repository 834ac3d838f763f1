// The clean rule of a cast as read: which values its flags, the range and the surface make missing
// and how each is counted, the vertical order under each rule, and a pressure's depth.
#include "pycnova/cast.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bits.hpp"
#include "pycnova/vertical.hpp"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const std::vector<double> GOOD = {0.0};

pycnova::CastRecord cast_of(std::vector<double> z, std::vector<double> s, std::vector<double> t) {
    pycnova::CastRecord cast;
    cast.z = std::move(z);
    cast.s = std::move(s);
    cast.t = std::move(t);
    for (auto& accepted : cast.accepted) accepted = GOOD;
    cast.level_accepted = GOOD;
    return cast;
}

std::vector<bool> present(const std::vector<double>& v) {
    std::vector<bool> p;
    for (const double x : v) p.push_back(!std::isnan(x));
    return p;
}

// A level counts as flagged where it had its three values and lost one; a value flagged on a level
// missing another is made missing all the same, uncounted. A missing flag is no judgement.
TEST(CleanCast, FlagsMakeValuesMissingAndCountWholeLevelsThatLostOne) {
    pycnova::CastRecord cast = cast_of({0, 10, NaN, 30, 40}, {35, 35, 35, 35, 35}, {10, 10, 10, 10, 10});
    cast.flags[pycnova::CF_SALINITY] = {0, 4, 4, NaN, 0};
    cast.flags[pycnova::CF_DEPTH] = {0, 4, 0, 0, 0};  // level 1 loses two values: counted once
    const pycnova::CleanResult r = pycnova::clean_cast(cast, {});
    EXPECT_EQ(r.flagged, 1U);
    EXPECT_EQ(present(cast.s), (std::vector<bool>{true, false, false, true, true}));
    EXPECT_EQ(present(cast.z), (std::vector<bool>{true, false, false, true, true}));

    pycnova::CastRecord off = cast_of({0, 10}, {35, 35}, {10, 10});
    off.flags[pycnova::CF_SALINITY] = {4, 4};
    const pycnova::CleanResult kept = pycnova::clean_cast(off, {.qc = false});
    EXPECT_EQ(kept.flagged, 0U);
    EXPECT_EQ(off.s, (std::vector<double>{35, 35}));
}

// A profile flag refuses every value of its role; a level's flag (a scan's) every value of its level.
TEST(CleanCast, ProfileAndLevelFlagsRefuseWholeProfilesAndLevels) {
    pycnova::CastRecord cast = cast_of({0, 10, 20}, {35, 35, 35}, {10, 10, 10});
    cast.profile_flags[pycnova::CF_TEMPERATURE] = 9;
    EXPECT_EQ(pycnova::clean_cast(cast, {}).flagged, 3U);
    EXPECT_EQ(present(cast.t), (std::vector<bool>(3, false)));
    EXPECT_EQ(cast.s, (std::vector<double>{35, 35, 35}));

    pycnova::CastRecord scans = cast_of({0, 10, 20}, {35, NaN, 35}, {10, 10, 10});
    scans.level_flags = {0, 1, 1};
    EXPECT_EQ(pycnova::clean_cast(scans, {}).flagged, 1U);  // level 1 was not whole
    EXPECT_EQ(present(scans.z), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(present(scans.t), (std::vector<bool>{true, false, false}));
}

// The surface rule holds whatever the range rule and is counted apart. A pressure's surface is
// -5 dbar in its own unit.
TEST(CleanCast, SurfaceRuleHoldsWhateverTheRangeRule) {
    struct Case {
        bool range_check;
        double pascals, z;
        bool kept;
    };
    const Case cases[] = {
        {false, 0, -6, false},    {true, 0, -5, true},    {true, 0, -5.5, false},
        {true, 1e5, -0.6, false}, {false, 1e4, -5, true}, {true, 1e4, -5.5, false},
    };
    for (const Case& c : cases) {
        pycnova::CastRecord cast = cast_of({c.z, 100}, {35, 35}, {10, 10});
        cast.pascals = c.pascals;
        const pycnova::CleanResult r = pycnova::clean_cast(cast, {.range_check = c.range_check});
        EXPECT_EQ(!std::isnan(cast.z[0]), c.kept) << c.z;
        EXPECT_EQ(r.above_surface, c.kept ? 0U : 1U) << c.z;
        EXPECT_EQ(r.out_of_range, 0U) << c.z;
    }
}

// The range rule takes salinity and temperature; a level counts where both were there before.
TEST(CleanCast, RangeRuleCountsLevelsWhoseWaterWasWhole) {
    pycnova::CastRecord cast = cast_of({0, 10, 20, 30}, {35, 1999, 1999, 35}, {10, 10, NaN, 99});
    const pycnova::CleanResult r = pycnova::clean_cast(cast, {});
    EXPECT_EQ(r.out_of_range, 2U);
    EXPECT_EQ(present(cast.s), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(present(cast.t), (std::vector<bool>{true, true, false, false}));
}

TEST(CleanCast, EitherOrderReversesADecreasingCastAndRefusesAnUnorderedOne) {
    pycnova::CastRecord down = cast_of({30, NaN, 10, 0}, {34, 35, 36, 37}, {1, 2, 3, 4});
    const pycnova::CleanResult r = pycnova::clean_cast(down, {});
    EXPECT_TRUE(r.reversed);
    EXPECT_FALSE(r.refused);
    EXPECT_EQ(down.s, (std::vector<double>{37, 36, 35, 34}));

    pycnova::CastRecord zigzag = cast_of({0, 50, -6, 10}, {35, 35, 35, 35}, {1, 2, 3, 4});
    const pycnova::CleanResult no = pycnova::clean_cast(zigzag, {.vertical_name = "z"});
    ASSERT_TRUE(no.refused);
    EXPECT_EQ(no.refused.number, pycnova::catalogue::CF_UNORDERED);
    EXPECT_EQ(no.refused.level, 4);
    EXPECT_EQ(no.refused.detail, "depth z is not monotonic: 10 m at level 3 after 50 m at level 1");
    EXPECT_TRUE(std::isnan(zigzag.z[2]));  // the surface rule came first, and the order stays the file's
    EXPECT_EQ(zigzag.t, (std::vector<double>{1, 2, 3, 4}));
}

// Deepest last or refused at the first level not deeper; the way down alone, the levels the rules
// took out passed over and the others not deeper left out, with the record's index of each kept.
TEST(CleanCast, IncreasingAndDowncastOrders) {
    pycnova::CastRecord up = cast_of({10, 20, NaN, 20, 5}, {35, 35, 35, 35, 35}, {1, 2, 3, 4, 5});
    const pycnova::CleanResult refused = pycnova::clean_cast(up, {.order = pycnova::OrderRule::increasing});
    ASSERT_TRUE(refused.refused);
    EXPECT_EQ(refused.refused.number, pycnova::catalogue::CNV_DEPTH_NOT_INCREASING);
    EXPECT_EQ(refused.refused.level, 4);
    EXPECT_EQ(refused.refused.detail, "depth 20 after 20");

    pycnova::CastRecord raw =
        cast_of({10, 20, 15, 30, 40, NaN, 50}, {35, 35, 35, 1999, 35, 35, 35}, {1, 2, 3, 4, 5, 6, 7});
    raw.level_flags = {0, 0, 0, 0, 1, 0, 0};
    const pycnova::CleanResult r = pycnova::clean_cast(raw, {.order = pycnova::OrderRule::downcast});
    EXPECT_EQ(r.kept, (std::vector<std::size_t>{0, 1, 6}));
    EXPECT_EQ(r.left_out, 2U);  // 15 m, and the level without a depth
    EXPECT_EQ(r.flagged + r.out_of_range, 2U);
    EXPECT_EQ(raw.z, (std::vector<double>{10, 20, 50}));
    EXPECT_EQ(raw.t, (std::vector<double>{1, 2, 7}));
}

// A pressure's depth is depth_from_pressure's bits with its level's water, after the levels are
// ordered on the pressures as read.
TEST(CleanCast, PressureBecomesDepthInTheOrderTaken) {
    pycnova::CastRecord cast = cast_of({100, 50, 10}, {35, 34.5, 34}, {2, 8, 15});
    cast.pascals = pycnova::PASCALS_PER_DECIBAR;
    const pycnova::CleanResult r = pycnova::clean_cast(cast, {});
    EXPECT_TRUE(r.reversed);
    EXPECT_EQ(cast.pascals, 0.0);
    const double depths[] = {pycnova::depth_from_pressure(10e4, 34, 15),
                             pycnova::depth_from_pressure(50e4, 34.5, 8),
                             pycnova::depth_from_pressure(100e4, 35, 2)};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(cast.z[k], depths[k]));

    // Missing salinity leaves a pressure's depth missing, but not the pressure the order is judged on.
    pycnova::CastRecord gap = cast_of({10, 20, 20, 30}, {35, 35, NaN, 35}, {5, 5, 5, 5});
    gap.pascals = pycnova::PASCALS_PER_DECIBAR;
    const pycnova::CleanResult g = pycnova::clean_cast(gap, {.order = pycnova::OrderRule::increasing});
    ASSERT_TRUE(g.refused);
    EXPECT_EQ(g.refused.detail, "pressure 20 after 20");
    EXPECT_EQ(gap.z, (std::vector<double>{10, 20, 20, 30}));  // refused: the pressures as read

    // Under the downcast rule a pressure without its water is kept, its depth missing.
    pycnova::CastRecord raw = cast_of({10, 20, 15, 30}, {35, NaN, 35, 35}, {5, 5, 5, 5});
    raw.pascals = pycnova::PASCALS_PER_DECIBAR;
    const pycnova::CleanResult d = pycnova::clean_cast(raw, {.order = pycnova::OrderRule::downcast});
    EXPECT_EQ(d.kept, (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_TRUE(std::isnan(raw.z[1]));
}

}  // namespace

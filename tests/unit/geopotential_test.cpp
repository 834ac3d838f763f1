// The profile computation against its three-level worked example and its invariants.
#include "program/compute_profile.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include "bits.hpp"

namespace {

const double REF_T = 0.0;
const double REF_S = 35.0;

struct Level {
    double Z, S, T, RHO, PRES, RHOO, DELTA, D;
};

constexpr Level EXAMPLE[] = {
    {0, 35.0, 20, 1024.7630049177883, 0, 1028.1063310716386, 3.1733448780845103e-06, 15.005682048395389},
    {500, 34.8, 8, 1029.3913809004132, 5047105.8148965985, 1030.4859027889363, 1.0318150747637292e-06,
     4.3937384231000616},
    {1000, 34.6, 4, 1032.0919514209743, 10120693.423658499, 1032.8383423015496, 7.0018947976972779e-07, 0},
};

std::unique_ptr<Profile> fresh() { return std::make_unique<Profile>(); }

TEST(Profile, ThreeLevelExampleBitForBit) {
    auto p = fresh();
    for (int i = 1; i <= 3; ++i) {
        p->Z(i) = EXAMPLE[i - 1].Z;
        p->S(i) = EXAMPLE[i - 1].S;
        p->T(i) = EXAMPLE[i - 1].T;
    }
    COMPUTE_PROFILE(*p, 3, REF_T, REF_S);
    for (int i = 1; i <= 3; ++i) {
        const Level& e = EXAMPLE[i - 1];
        SCOPED_TRACE(i);
        EXPECT_TRUE(same_bits(p->RHO(i), e.RHO));
        EXPECT_TRUE(same_bits(p->PRES(i), e.PRES));
        EXPECT_TRUE(same_bits(p->RHOO(i), e.RHOO));
        EXPECT_TRUE(same_bits(p->DELTA(i), e.DELTA));
        EXPECT_TRUE(same_bits(p->D(i), e.D));
    }
    // Elements past the level count are neither read nor written.
    EXPECT_TRUE(same_bits(p->RHO(4), 0.0));
    EXPECT_TRUE(same_bits(p->D(4), 0.0));
}

TEST(Profile, SingleLevelHasNoIntegrationStep) {
    auto p = fresh();
    p->Z(1) = 1234;
    p->S(1) = 30;
    p->T(1) = 12;
    COMPUTE_PROFILE(*p, 1, REF_T, REF_S);
    EXPECT_TRUE(same_bits(p->D(1), 0.0));
}

TEST(Profile, ReferenceOceanEverywhereGivesZeroAnomaly) {
    auto p = fresh();
    for (int i = 1; i <= 98; ++i) {
        p->Z(i) = 50.0 * i;
        p->S(i) = 35;
        p->T(i) = 0;
    }
    COMPUTE_PROFILE(*p, 98, REF_T, REF_S);
    for (int i = 1; i <= 98; ++i) {
        EXPECT_TRUE(same_bits(p->RHO(i), p->RHOO(i))) << i;
        EXPECT_TRUE(same_bits(p->DELTA(i), 0.0)) << i;
        EXPECT_TRUE(same_bits(p->D(i), 0.0)) << i;
    }
}

TEST(Profile, SameDepthOwnDensityGivesOwnPressureAndSameReference) {
    auto p = fresh();
    p->Z(1) = 1000;
    p->S(1) = 34.6;
    p->T(1) = 4;
    p->Z(2) = 1000;
    p->S(2) = 35;
    p->T(2) = 10;
    COMPUTE_PROFILE(*p, 2, REF_T, REF_S);
    EXPECT_NE(p->PRES(1), p->PRES(2));
    EXPECT_TRUE(same_bits(p->RHOO(1), 1032.8383423015496));
    EXPECT_TRUE(same_bits(p->RHOO(2), 1032.8383423015496));
    EXPECT_NE(p->D(1), 0.0);
}

TEST(Profile, NanSpreadsToTheLevelsAbove) {
    auto p = fresh();
    for (int i = 1; i <= 4; ++i) {
        p->Z(i) = 100.0 * i;
        p->S(i) = 35;
        p->T(i) = 5;
    }
    p->T(3) = std::numeric_limits<double>::quiet_NaN();
    COMPUTE_PROFILE(*p, 4, REF_T, REF_S);
    EXPECT_TRUE(std::isnan(p->RHO(3)));
    EXPECT_TRUE(std::isnan(p->DELTA(3)));
    EXPECT_TRUE(std::isnan(p->D(1)));
    EXPECT_TRUE(std::isnan(p->D(3)));
    EXPECT_FALSE(std::isnan(p->D(4)));
}

}  // namespace

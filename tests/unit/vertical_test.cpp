// Depth from a measured pressure, and the units of pressure.
#include "pycnova/vertical.hpp"

#include <cmath>
#include <limits>

#include "bits.hpp"
#include "pycnova/density.hpp"

namespace {

// The profile's pressure of a level, as compute_profile forms it.
double level_pressure(double z, double s, double t) {
    return (pycnova::density(z, s, t) * pycnova::GRAVITY) * z;
}

struct Water {
    double s, t;
};
constexpr Water WATERS[] = {{35.0, 0.0}, {34.3, 28.0}, {38.5, 13.0}, {34.7, -1.9}, {0.0, 4.0}};

// Every depth of the ocean and beyond, in each water: the depth found gives back the pressure
// measured to a few roundings, and the depth it came from to about as little.
TEST(DepthFromPressure, GivesBackTheMeasuredPressure) {
    for (const Water& w : WATERS) {
        for (double z = 0.5; z < 12000.0; z = z * 1.37 + 0.25) {
            const double p = level_pressure(z, w.s, w.t);
            const double found = pycnova::depth_from_pressure(p, w.s, w.t);
            EXPECT_LE(std::fabs(level_pressure(found, w.s, w.t) - p), 1e-14 * p) << z << " m, S " << w.s;
            EXPECT_LE(std::fabs(found - z), 1e-12 * z) << z << " m, S " << w.s;
        }
    }
}

// Decibars as a CTD measures them: 1000 dbar lies some 990 m down, never deeper than a column of
// pure fresh water would put it, nor shallower than one of the densest water.
TEST(DepthFromPressure, LiesWhereTheColumnWeighsThePressure) {
    const double p = 1000.0 * *pycnova::pascals_per("dbar");
    const double z = pycnova::depth_from_pressure(p, 35.0, 0.0);
    EXPECT_GT(z, p / (1040.0 * pycnova::GRAVITY));
    EXPECT_LT(z, p / (1000.0 * pycnova::GRAVITY));
}

TEST(DepthFromPressure, EdgeValues) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(same_bits(pycnova::depth_from_pressure(0.0, 35.0, 0.0), 0.0));
    EXPECT_TRUE(std::isnan(pycnova::depth_from_pressure(NaN, 35.0, 0.0)));
    EXPECT_TRUE(std::isnan(pycnova::depth_from_pressure(1e5, NaN, 0.0)));
    EXPECT_TRUE(std::isnan(pycnova::depth_from_pressure(1e5, 35.0, NaN)));
    EXPECT_TRUE(std::isnan(pycnova::depth_from_pressure(inf, 35.0, 0.0)));
    // A sensor at the surface may read a little below the air's pressure: a small height.
    const double p = -3e4;
    const double z = pycnova::depth_from_pressure(p, 35.0, 10.0);
    EXPECT_LT(z, 0.0);
    EXPECT_LE(std::fabs(level_pressure(z, 35.0, 10.0) - p), 1e-14 * -p);
}

TEST(PressureUnits, SpellingsAndFactors) {
    struct Case {
        const char* unit;
        double pascals;  // 0: not a unit of pressure
    };
    constexpr Case CASES[] = {
        {"dbar", 1e4},
        {"decibar", 1e4},
        {"Decibars", 1e4},
        {"db", 1e4},
        {"DBAR", 1e4},
        {"bar", 1e5},
        {"bars", 1e5},
        {"Pa", 1.0},
        {"pascal", 1.0},
        {"hPa", 100.0},
        {"mbar", 100.0},
        {"kPa", 1e3},
        {"MPa", 1e6},
        {"psi", 6894.757293168361},
        {"PSI", 6894.757293168361},
        {"mPa", 0},
        {"pa", 0},
        {"m", 0},
        {"", 0},
        {"dbar ", 0},
    };
    for (const Case& c : CASES) {
        const auto pascals = pycnova::pascals_per(c.unit);
        if (c.pascals == 0) {
            EXPECT_FALSE(pascals.has_value()) << '"' << c.unit << '"';
        } else {
            ASSERT_TRUE(pascals.has_value()) << '"' << c.unit << '"';
            EXPECT_TRUE(same_bits(*pascals, c.pascals)) << c.unit;
        }
    }
}

}  // namespace

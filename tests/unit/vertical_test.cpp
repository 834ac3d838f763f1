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

// The documented rule step by step, with the public density: the fixed-point iteration from a column
// of 1025 kg/m3 until a step gives its depth back, or, alternating, the nearer of the two.
double documented_depth(double p, double s, double t) {
    double z = p / (1025.0 * pycnova::GRAVITY), before = z;
    for (int i = 0; i < pycnova::DEPTH_ITERATIONS; ++i) {
        const double next = p / (pycnova::density(z, s, t) * pycnova::GRAVITY);
        if (!std::isfinite(next)) return std::nan("");
        if (next == z) return z;
        if (next == before) {
            const double miss_z = std::fabs(level_pressure(z, s, t) - p);
            const double miss_next = std::fabs(level_pressure(next, s, t) - p);
            return miss_next < miss_z ? next : miss_z < miss_next ? z : std::fmin(z, next);
        }
        before = z;
        z = next;
    }
    return z;
}

// Every pressure a CTD gives to a tenth of a decibar over the ocean's range, in waters from fresh to
// the densest and beyond, and the edges: the depth has the documented iteration's bits.
TEST(DepthFromPressure, IsTheDocumentedIterationBitForBit) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double salinities[] = {0.0, 20.0, 34.2, 35.0, 36.7, 41.0, NaN};
    const double temperatures[] = {-2.5, 0.0, 3.7, 15.0, 29.9, 40.0};
    int alternating = 0;
    for (const double s : salinities)
        for (const double t : temperatures) {
            for (int tenth = 0; tenth <= 120000; tenth += 7) {
                const double p = tenth * 0.1 * pycnova::PASCALS_PER_DECIBAR;
                const double want = documented_depth(p, s, t);
                ASSERT_TRUE(same_bits(pycnova::depth_from_pressure(p, s, t), want))
                    << p << " Pa, S " << s << ", T " << t;
                alternating +=
                    p / (pycnova::density(want, s, t) * pycnova::GRAVITY) != want && !std::isnan(want);
            }
            for (const double p : {-3e4, -0.0, 1e-300, 5e-324, 1.5e9, 1e15, -inf, inf, NaN})
                EXPECT_TRUE(same_bits(pycnova::depth_from_pressure(p, s, t), documented_depth(p, s, t))) << p;
        }
    EXPECT_GT(alternating, 100);  // the sweep meets the ending between two depths too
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

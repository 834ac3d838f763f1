// Geostrophic velocity on a grid of depths: the exact pair where the grid is the casts' own levels,
// the interpolation and the reference where they are not, and the pairs without an answer.
#include <cmath>
#include <limits>
#include <vector>

#include "bits.hpp"
#include "pycnova/geostrophic.hpp"

namespace {

namespace catalogue = pycnova::catalogue;

struct Cast {
    std::vector<double> z, s, t;
};

pycnova::Station at(double lat, double lon, const Cast& c) { return {{lat, lon}, {c.z, c.s, c.t}}; }

std::vector<double> anomaly(const Cast& c) {
    const std::size_t n = c.z.size();
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n), d(n);
    EXPECT_EQ(pycnova::compute_profile({c.z, c.s, c.t}, {rho, pres, rhoo, delta, d}).number, 0);
    return d;
}

const Cast ON_GRID{{0, 100, 200, 300}, {35.0, 34.9, 34.8, 34.7}, {20, 12, 8, 5}};
const Cast ALSO_ON_GRID{{0, 100, 200, 300}, {34.8, 34.8, 34.7, 34.7}, {22, 14, 7, 4}};
const Cast OFF_GRID{{50, 150, 250, 350}, {34.8, 34.8, 34.7, 34.7}, {22, 14, 7, 4}};

TEST(GeostrophicGrid, OnTheCastsOwnLevelsItIsTheExactPair) {
    const auto exact = pycnova::geostrophic_velocity(at(30, 0, ON_GRID), at(30.5, 0.5, ALSO_ON_GRID));
    const auto grid =
        pycnova::geostrophic_velocity_on_grid(at(30, 0, ON_GRID), at(30.5, 0.5, ALSO_ON_GRID), 100);
    ASSERT_EQ(grid.error.number, 0);
    ASSERT_EQ(grid.z, exact.z);
    for (std::size_t k = 0; k < grid.z.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(grid.v[k], exact.v[k]));
        EXPECT_TRUE(same_bits(grid.d_second[k], exact.d_second[k]));
    }
    EXPECT_TRUE(same_bits(grid.distance, exact.distance));
    EXPECT_TRUE(same_bits(grid.mid.lon, exact.mid.lon));
}

TEST(GeostrophicGrid, InterpolatedBetweenLevelsAndReferredToTheDeepestCommonDepth) {
    // Common span 50..300: grid 100, 200, 300 (0 is above the second cast's first level).
    const auto pair = pycnova::geostrophic_velocity_on_grid(at(30, 0, ON_GRID), at(30.5, 0.5, OFF_GRID), 100);
    ASSERT_EQ(pair.error.number, 0);
    ASSERT_EQ((std::vector<double>{100, 200, 300}), pair.z);
    const std::vector<double> d1 = anomaly(ON_GRID), d2 = anomaly(OFF_GRID);
    // Halfway between the second cast's levels: w = 0.5 exactly.
    const auto between = [&](std::size_t k) { return d2[k] + (0.5 * (d2[k + 1] - d2[k])); };
    const double reference2 = between(2);
    EXPECT_TRUE(same_bits(pair.d_second[0], between(0) - reference2));
    EXPECT_TRUE(same_bits(pair.d_second[1], between(1) - reference2));
    EXPECT_TRUE(same_bits(pair.d_first[1], d1[2] - d1[3]));
    EXPECT_TRUE(same_bits(pair.d_first[2], 0.0));
    EXPECT_TRUE(same_bits(pair.v[2], 0.0));
    const double f_l = pair.coriolis * pair.distance;
    EXPECT_TRUE(same_bits(pair.v[0], (pair.d_second[0] - pair.d_first[0]) / f_l));
    // Without the grid the two share no depth.
    EXPECT_EQ(pycnova::geostrophic_velocity(at(30, 0, ON_GRID), at(30.5, 0.5, OFF_GRID)).error.number,
              catalogue::NO_COMMON_LEVEL);
}

TEST(GeostrophicGrid, PairsWithoutAnAnswer) {
    const Cast deep{{400, 500}, {35, 35}, {4, 3}};
    const Cast between{{110, 190}, {35, 35}, {4, 3}};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        pycnova::Station first, second;
        double step;
        int error;
    };
    const Case cases[] = {
        {"spans apart", at(30, 0, ON_GRID), at(31, 0, deep), 100, catalogue::NO_COMMON_LEVEL},
        {"no grid depth in the common span", at(30, 0, ON_GRID), at(31, 0, between), 100,
         catalogue::NO_COMMON_LEVEL},
        {"step 0", at(30, 0, ON_GRID), at(31, 0, OFF_GRID), 0, catalogue::BAD_CAST},
        {"step infinite", at(30, 0, ON_GRID), at(31, 0, OFF_GRID), inf, catalogue::BAD_CAST},
        {"same place", at(30, 0, ON_GRID), at(30, 0, OFF_GRID), 100, catalogue::SAME_POSITION},
        {"equator", at(-1, 0, ON_GRID), at(1, 0, OFF_GRID), 100, catalogue::EQUATOR},
    };
    for (const Case& c : cases) {
        const auto pair = pycnova::geostrophic_velocity_on_grid(c.first, c.second, c.step);
        EXPECT_EQ(pair.error.number, c.error) << c.name;
        EXPECT_TRUE(pair.v.empty() && pair.distance == 0.0) << c.name;
    }
}

}  // namespace

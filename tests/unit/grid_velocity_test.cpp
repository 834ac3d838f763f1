// Geostrophic velocity on a grid against values worked by hand: centred differences inside, one-sided
// ones at edges and beside missing points, nothing near the equator, the seam of a global grid; and
// near the equator on request u of the beta-plane blend against a ridge of known current.
#include "pycnova/grid_velocity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "bits.hpp"
#include "pycnova/geostrophic.hpp"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double R = 6371000.0;
constexpr double OMEGA = 7.292115e-5;
constexpr double RAD = std::numbers::pi / 180.0;

struct Grid {
    std::vector<double> lat, lon, d, u, v;
    Grid(std::vector<double> la, std::vector<double> lo, const std::function<double(double, double)>& field)
        : lat(std::move(la)), lon(std::move(lo)) {
        for (const double y : lat)
            for (const double x : lon) d.push_back(field(y, x));
        u.assign(d.size(), -1.0);
        v.assign(d.size(), -1.0);
    }
    int run(pycnova::GridOptions options = {}) {
        return pycnova::grid_velocity({lat, lon, d}, {u, v}, options).number;
    }
    double& at(std::vector<double>& values, std::size_t i, std::size_t j) {
        return values[i * lon.size() + j];
    }
    double U(std::size_t i, std::size_t j) { return at(u, i, j); }
    double V(std::size_t i, std::size_t j) { return at(v, i, j); }
};

// The velocity a gradient gives at latitude `lat`, by the textbook formulas in radians.
double f_of(double lat) { return 2.0 * OMEGA * std::sin(lat * RAD); }
double u_of(double lat, double dd_per_degree) { return -(dd_per_degree / (R * RAD)) / f_of(lat); }
double v_of(double lat, double dd_per_degree) {
    return (dd_per_degree / (R * std::cos(lat * RAD) * RAD)) / f_of(lat);
}

void expect_near(double got, double want) { EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << got; }

TEST(GridVelocity, CentredInsideOneSidedAtEdges) {
    // D = a lat + c lon^2: dD/dlat = a everywhere; across lon the centred difference gives 2 c lon,
    // the one-sided one at an edge c (2 lon + h) or c (2 lon - h), h the step.
    const double a = 0.5, c = 0.01, h = 2.0;
    Grid g({30.0, 31.0, 32.0}, {10.0, 12.0, 14.0, 16.0},
           [&](double y, double x) { return a * y + c * x * x; });
    ASSERT_EQ(g.run(), 0);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double lat = g.lat[i];
        for (std::size_t j = 0; j < 4; ++j) expect_near(g.U(i, j), u_of(lat, a));
        expect_near(g.V(i, 0), v_of(lat, c * (2 * 10.0 + h)));  // forward at the west edge
        expect_near(g.V(i, 1), v_of(lat, c * 2 * 12.0));
        expect_near(g.V(i, 2), v_of(lat, c * 2 * 14.0));
        expect_near(g.V(i, 3), v_of(lat, c * (2 * 16.0 - h)));  // backward at the east edge
    }
    // In the north a higher anomaly to the east gives a northward current, to the north a westward one.
    EXPECT_GT(g.V(1, 1), 0.0);
    EXPECT_LT(g.U(1, 1), 0.0);
    // Latitudes from north to south give the same velocities.
    Grid south({32.0, 31.0, 30.0}, g.lon, [&](double y, double x) { return a * y + c * x * x; });
    ASSERT_EQ(south.run(), 0);
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_TRUE(same_bits(south.U(1, j), g.U(1, j)));
        EXPECT_TRUE(same_bits(south.V(0, j), g.V(2, j)));
    }
}

TEST(GridVelocity, MissingPointsAndTheEquator) {
    const double a = -0.25, b = 0.125;  // a linear field: every difference gives the same gradient
    Grid g({-3.0, -2.0, -1.5, 0.0, 1.5, 2.0, 3.0, 4.0}, {0.0, 1.0, 2.0, 3.0, 4.0},
           [&](double y, double x) { return a * y + b * x; });
    // Row 5 is 2 degrees north, the edge of the band, and computed. Its point 2 is missing, so its
    // points 1 and 3 difference one-sided across the row, and (6, 2) one-sided to the north; (5, 1)
    // and (7, 1) at the northern edge have no point north or south, (6, 0) none east or west.
    g.at(g.d, 5, 2) = NaN;
    g.at(g.d, 4, 1) = NaN;
    g.at(g.d, 6, 1) = NaN;
    ASSERT_EQ(g.run(), 0);
    for (std::size_t i = 0; i < g.lat.size(); ++i) {
        const bool band = std::fabs(g.lat[i]) < pycnova::EQUATOR_BAND;
        for (std::size_t j = 0; j < g.lon.size(); ++j) {
            SCOPED_TRACE(testing::Message() << i << ", " << j);
            if (band || std::isnan(g.at(g.d, i, j))) {
                EXPECT_TRUE(std::isnan(g.U(i, j)) && std::isnan(g.V(i, j)));
                continue;
            }
            if ((i == 5 || i == 7) && j == 1) {
                EXPECT_TRUE(std::isnan(g.U(i, j)));
            } else {
                expect_near(g.U(i, j), u_of(g.lat[i], a));
            }
            if (i == 6 && j == 0) {
                EXPECT_TRUE(std::isnan(g.V(i, j)));
            } else {
                expect_near(g.V(i, j), v_of(g.lat[i], b));
            }
        }
    }
    // A point whose two columns are missing has no v.
    Grid lone({40.0, 41.0}, {0.0, 1.0, 2.0}, [](double, double) { return 1.0; });
    lone.at(lone.d, 0, 0) = NaN;
    lone.at(lone.d, 0, 2) = NaN;
    ASSERT_EQ(lone.run(), 0);
    EXPECT_TRUE(std::isnan(lone.V(0, 1)));
    EXPECT_TRUE(same_bits(lone.U(0, 1), -0.0));  // a flat field: no current
}

TEST(GridVelocity, GlobalGridWrapsAcrossTheSeam) {
    // Half-degree offsets as in a 1-degree climatology, a field that varies round the sphere.
    std::vector<double> lon;
    for (int k = 0; k < 36; ++k) lon.push_back(20.5 + 10.0 * k);  // 20.5 .. 370.5, closing with 10
    const auto field = [](double y, double x) { return std::sin(std::fmod(x, 360.0) * RAD) * 3.0 + y * 0.1; };
    Grid g({40.5, 50.5}, lon, field);
    ASSERT_TRUE(pycnova::is_global(g.lon));
    ASSERT_EQ(g.run(), 0);
    // The same grid begun 5 columns further east, its longitudes kept increasing: the same bits.
    std::vector<double> rolled;
    for (int k = 5; k < 41; ++k) rolled.push_back(20.5 + 10.0 * k);
    Grid r({40.5, 50.5}, rolled, field);
    ASSERT_EQ(r.run(), 0);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 36; ++j) {
            SCOPED_TRACE(testing::Message() << i << ", " << j);
            const std::size_t k = (j + 5) % 36;  // the column of g at rolled[j]
            EXPECT_TRUE(same_bits(r.V(i, j), g.V(i, k)));
            EXPECT_TRUE(same_bits(r.U(i, j), g.U(i, k)));
        }
    expect_near(g.V(0, 0), v_of(40.5, (field(40.5, 30.5) - field(40.5, 10.5)) / 20.0));  // across the seam
    // Without wrapping, or on a grid that does not close, the first column is an edge.
    Grid edge({40.5, 50.5}, lon, field);
    ASSERT_EQ(edge.run({.wrap_global = false}), 0);
    expect_near(edge.V(0, 0), v_of(40.5, (field(40.5, 30.5) - field(40.5, 20.5)) / 10.0));
    EXPECT_FALSE(pycnova::is_global(std::vector<double>{0.0, 10.0, 340.0}));
}

// Near a pole a row whose zonal step is under a twentieth of its meridional one has no velocity: on
// a 1-degree grid the rows from 87.5 on, the last of them one-sided across the pole; on a grid
// four times finer in longitude, from 78.5 on.
TEST(GridVelocity, NoVelocityWhereTheZonalStepIsTooSmallForTheMeridional) {
    struct Case {
        double lon_step;
        std::vector<double> lat;
        std::vector<bool> velocity;  // of each row
    };
    const Case cases[] = {
        {1.0, {85.5, 86.5, 87.5, 88.5, 89.5}, {true, true, false, false, false}},
        {1.0, {-89.5, -88.5, -87.5, -86.5}, {false, false, false, true}},
        {0.25, {77.5, 78.5, 79.5}, {true, false, false}},
        {1.0, {86.0, 87.0, 90.0}, {true, false, false}},  // 87 against its 3-degree step to the pole
    };
    for (const Case& c : cases) {
        std::vector<double> lon;
        for (int j = 0; j < 6; ++j) lon.push_back(10.0 + j * c.lon_step);
        Grid g(c.lat, lon, [](double y, double x) { return 0.5 * y + 0.01 * x * x; });
        ASSERT_EQ(g.run(), 0);
        for (std::size_t i = 0; i < c.lat.size(); ++i) {
            SCOPED_TRACE(c.lat[i]);
            EXPECT_EQ(!std::isnan(g.U(i, 2)), c.velocity[i]);
            EXPECT_EQ(!std::isnan(g.V(i, 2)), c.velocity[i]);
        }
    }
}

TEST(GridVelocity, WhatIsNoGridIsRefusedAndNothingWritten) {
    namespace catalogue = pycnova::catalogue;
    struct Case {
        std::vector<double> lat, lon;
        int error;
    };
    const Case cases[] = {
        {{}, {1.0}, catalogue::BAD_SIZES},
        {{10.0, 10.0}, {1.0, 2.0}, catalogue::BAD_LATITUDE},
        {{10.0, 11.0, 10.5}, {1.0, 2.0}, catalogue::BAD_LATITUDE},
        {{10.0, 91.0}, {1.0, 2.0}, catalogue::BAD_LATITUDE},
        {{10.0, NaN}, {1.0, 2.0}, catalogue::BAD_LATITUDE},
        {{10.0, 11.0}, {2.0, 1.0}, catalogue::BAD_LONGITUDE},
        {{10.0, 11.0}, {0.0, 360.0}, catalogue::BAD_LONGITUDE},
        {{10.0, 11.0}, {0.0, NaN}, catalogue::BAD_LONGITUDE},
    };
    for (const Case& c : cases) {
        Grid g(c.lat, c.lon, [](double, double) { return 1.0; });
        EXPECT_EQ(g.run(), c.error);
        for (const double u : g.u) EXPECT_EQ(u, -1.0);
    }
    Grid g({10.0, 11.0}, {1.0, 2.0}, [](double, double) { return 1.0; });
    std::vector<double> short_u(3);
    EXPECT_EQ(pycnova::grid_velocity({g.lat, g.lon, g.d}, {short_u, g.v}).number, catalogue::BAD_SIZES);
}

// A ridge of D along the equator, D0 exp(-(y/L)^2) with y the distance from it: on the beta-plane
// u = -(1/beta) d2D/dy2 = 2 D0 / (beta L^2) on the equator, eastward.
constexpr double RIDGE_D0 = 1.0;      // [m2/s2]
constexpr double RIDGE_L = 300000.0;  // [m]
double ridge(double lat, double) {
    const double y = R * (lat * RAD) / RIDGE_L;
    return RIDGE_D0 * std::exp(-(y * y));
}
std::vector<double> latitudes(double first, double step, int count) {
    std::vector<double> lat;
    for (int k = 0; k < count; ++k) lat.push_back(first + step * k);
    return lat;
}
constexpr pycnova::GridOptions BETA{.equator = pycnova::Equator::beta};

TEST(GridVelocityBeta, RidgeAlongTheEquatorGivesItsCurrent) {
    const double h = 0.25;
    Grid f(latitudes(-8.0, h, 65), {0.0, 1.0, 2.0}, ridge), b = f;
    ASSERT_EQ(f.run(), 0);
    ASSERT_EQ(b.run(BETA), 0);
    const double beta = 2.0 * OMEGA / R;
    const double dy = R * h * RAD;
    // The second difference of the ridge over the rows beside the equator, and its limit.
    const double discrete =
        -(2.0 * RIDGE_D0 * (std::exp(-(dy * dy) / (RIDGE_L * RIDGE_L)) - 1.0) / (dy * dy)) / beta;
    const double limit = 2.0 * RIDGE_D0 / (beta * RIDGE_L * RIDGE_L);
    const std::size_t equator = 32;
    ASSERT_EQ(b.lat[equator], 0.0);
    for (std::size_t j = 0; j < 3; ++j) {
        expect_near(b.U(equator, j), discrete);
        EXPECT_NEAR(b.U(equator, j), limit, 0.005 * limit);
        EXPECT_TRUE(std::isnan(f.U(equator, j)));
    }
    for (std::size_t i = 0; i < b.lat.size(); ++i) {
        SCOPED_TRACE(b.lat[i]);
        const bool band = std::fabs(b.lat[i]) < pycnova::EQUATOR_BAND;
        const bool blended = std::fabs(b.lat[i]) < pycnova::BETA_BAND;
        for (std::size_t j = 0; j < 3; ++j) {
            // v is the f-plane's, missing in its band; u beyond the blend the f-plane's bits.
            EXPECT_TRUE(same_bits(b.V(i, j), f.V(i, j)));
            EXPECT_EQ(std::isnan(b.V(i, j)), band);
            if (!blended) {
                EXPECT_TRUE(same_bits(b.U(i, j), f.U(i, j)));
            }
            // Interior rows have u, eastward over the ridge's crest; the edge rows none.
            const bool edge = i == 0 || i + 1 == b.lat.size();
            if (blended && !edge) {
                EXPECT_GT(b.U(i, j), 0.0);
            }
        }
    }
    // Symmetric about the equator, and the same bits with the latitudes from north to south.
    Grid down(latitudes(8.0, -h, 65), f.lon, ridge);
    ASSERT_EQ(down.run(BETA), 0);
    for (std::size_t i = 0; i < b.lat.size(); ++i) {
        EXPECT_TRUE(same_bits(down.U(i, 1), b.U(b.lat.size() - 1 - i, 1))) << b.lat[i];
        expect_near(b.U(i, 1), b.U(b.lat.size() - 1 - i, 1));
    }
}

TEST(GridVelocityBeta, BlendMeetsTheFPlaneAtTheBandsEdge) {
    // Rows every 0.01 degree across the edge: where the f-plane and the beta-plane disagree most
    // (the ridge's curvature turns there, u_beta about -3.4 u_f), the blend still reaches the
    // f-plane's u without a step, and is its bits from the edge on.
    Grid f(latitudes(3.8, 0.01, 41), {0.0, 1.0}, ridge), b = f;
    ASSERT_EQ(f.run(), 0);
    ASSERT_EQ(b.run(BETA), 0);
    for (std::size_t i = 1; i + 1 < b.lat.size(); ++i) {
        SCOPED_TRACE(b.lat[i]);
        const double u_f = f.U(i, 0), gap = std::fabs(b.U(i, 0) - u_f) / std::fabs(u_f);
        if (b.lat[i] >= pycnova::BETA_BAND) {
            EXPECT_TRUE(same_bits(b.U(i, 0), u_f));
        } else {
            // The weight falls as the square of the distance to the edge.
            const double to_edge = pycnova::BETA_BAND - b.lat[i];
            EXPECT_LT(gap, 4.4 * std::pow(std::numbers::pi / 2.0 * to_edge / pycnova::BETA_BAND, 2) * 1.01);
        }
    }
    EXPECT_LT(std::fabs(b.U(19, 0) - f.U(19, 0)), 1e-4 * std::fabs(f.U(19, 0)));  // 3.99 N
}

TEST(GridVelocityBeta, AMissingNeighbourOrAnEdgeLeavesUMissing) {
    // The curvature needs both rows beside the point; with a step in the f-plane's part too.
    Grid g({-1.0, 0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 2.0}, ridge);
    g.at(g.d, 0, 1) = NaN;
    ASSERT_EQ(g.run(BETA), 0);
    EXPECT_TRUE(std::isnan(g.U(1, 1)));  // the equator beside the missing point
    EXPECT_FALSE(std::isnan(g.U(1, 0)));
    EXPECT_TRUE(std::isnan(g.U(0, 0)));   // the southern edge
    EXPECT_FALSE(std::isnan(g.U(3, 1)));  // 2 N: both neighbours
    EXPECT_TRUE(std::isnan(g.U(4, 1)));   // 3 N, the northern edge: no curvature
}

}  // namespace

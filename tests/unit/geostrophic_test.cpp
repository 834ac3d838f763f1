// Geostrophic velocity against sections whose answers are known by construction, the values of
// tools/check/check_geostrophic.py (an independent computation) and the errors that have no answer.
#include "pycnova/geostrophic.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "bits.hpp"
#include "core/sphere.hpp"

namespace {

namespace catalogue = pycnova::catalogue;
using pycnova::Position;
using pycnova::Station;

struct Cast {
    std::vector<double> z, s, t;
    pycnova::ProfileInput input() const { return {z, s, t}; }
};

// The three-level worked example of the profile computation: D = 15.005682048395389,
// 4.3937384231000616 and 0 at depths 0, 500 and 1000.
const Cast WORKED{{0, 500, 1000}, {35.0, 34.8, 34.6}, {20, 8, 4}};
// The reference ocean itself: D is 0 at every level.
const Cast REFERENCE{{0, 500, 1000}, {35, 35, 35}, {0, 0, 0}};
// Depths 0 and 500 in common with the two above, and levels of its own between and below.
const Cast FINER{{0, 250, 500, 750}, {35.0, 34.9, 34.8, 34.7}, {20, 12, 8, 5}};

Station at(double lat, double lon, const Cast& cast) { return Station{Position{lat, lon}, cast.input()}; }

const double DEGREE_OF_MERIDIAN = pycnova::EARTH_RADIUS * 3.14159265358979323846 / 180;

TEST(Geostrophic, KnownAnomaliesOneDegreeOfMeridianApart) {
    // Mid-latitude 30: f is EARTH_ROTATION, L one degree of meridian, so v = D / (f L).
    const auto pair = pycnova::geostrophic_velocity(at(29.5, 0, REFERENCE), at(30.5, 0, WORKED));
    ASSERT_EQ(pair.error.number, 0);
    const double known_d[] = {15.005682048395389, 4.3937384231000616, 0};
    const double tool_v[] = {1.8506200296716124, 0.54187075966975, 0};
    ASSERT_EQ(pair.v.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(pair.d_first[k], 0.0));
        EXPECT_TRUE(same_bits(pair.d_second[k], known_d[k]));
        EXPECT_TRUE(same_bits(pair.v[k], tool_v[k]));
        const double analytic = known_d[k] / (pycnova::EARTH_ROTATION * DEGREE_OF_MERIDIAN);
        EXPECT_NEAR(pair.v[k], analytic, 1e-14 * analytic);
    }
    EXPECT_TRUE(same_bits(pair.distance, 111194.92664455874));
    EXPECT_NEAR(pair.distance, DEGREE_OF_MERIDIAN, 1e-15 * DEGREE_OF_MERIDIAN);
    EXPECT_TRUE(same_bits(pair.coriolis, 7.292114999999999e-05));
    EXPECT_TRUE(same_bits(pair.mid.lat, 30.0));
    EXPECT_TRUE(same_bits(pair.mid.lon, 0.0));
    // Northward path, higher anomaly at the second station: positive, that is westward.
    EXPECT_GT(pair.v[0], 0.0);
}

TEST(Geostrophic, SwappingOrMirroringChangesTheSignExactly) {
    const auto forward = pycnova::geostrophic_velocity(at(29.5, 10, REFERENCE), at(30.5, 11, WORKED));
    const auto swapped = pycnova::geostrophic_velocity(at(30.5, 11, WORKED), at(29.5, 10, REFERENCE));
    const auto mirrored = pycnova::geostrophic_velocity(at(-29.5, 10, REFERENCE), at(-30.5, 11, WORKED));
    const auto same = pycnova::geostrophic_velocity(at(29.5, 10, WORKED), at(30.5, 11, WORKED));
    ASSERT_EQ(forward.v.size(), 3u);
    ASSERT_EQ(swapped.v.size(), 3u);
    ASSERT_EQ(mirrored.v.size(), 3u);
    ASSERT_EQ(same.v.size(), 3u);
    EXPECT_TRUE(same_bits(swapped.distance, forward.distance));
    EXPECT_TRUE(same_bits(mirrored.coriolis, -forward.coriolis));
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(swapped.v[k], -forward.v[k]));
        EXPECT_TRUE(same_bits(mirrored.v[k], -forward.v[k]));
        EXPECT_TRUE(same_bits(same.v[k], 0.0));
    }
}

TEST(Geostrophic, SharedDepthsAndTheDeepestOfThemAsReference) {
    const auto pair = pycnova::geostrophic_velocity(at(40, -20, WORKED), at(40.5, -19, FINER));
    ASSERT_EQ(pair.error.number, 0);
    ASSERT_EQ(pair.z, (std::vector<double>{0, 500}));
    EXPECT_TRUE(same_bits(pair.v[0], -0.13885332227293976));
    EXPECT_TRUE(same_bits(pair.v[1], 0.0));
    EXPECT_TRUE(same_bits(pair.d_first[1], 0.0));
    EXPECT_TRUE(same_bits(pair.d_second[1], 0.0));
    EXPECT_TRUE(same_bits(pair.distance, 101456.21466428883));
    EXPECT_TRUE(same_bits(pair.mid.lat, 40.25));
    EXPECT_TRUE(same_bits(pair.mid.lon, -19.5));
}

TEST(Geostrophic, SectionAcrossTheDateLine) {
    const Station stations[] = {at(-10, 179.5, WORKED), at(-10, -179.5, FINER), at(-10.5, -178, REFERENCE)};
    const auto section = pycnova::section_velocity(stations);
    ASSERT_EQ(section.error.number, 0);
    ASSERT_EQ(section.pairs.size(), 2u);
    EXPECT_TRUE(same_bits(section.along[0], 54752.79197184445));
    EXPECT_TRUE(same_bits(section.along[1], 196150.9277780833));
    EXPECT_TRUE(same_bits(section.pairs[0].mid.lon, 180.0));
    EXPECT_TRUE(same_bits(section.pairs[1].mid.lon, -178.75));
    EXPECT_TRUE(same_bits(section.pairs[0].v[0], 0.4786789106285054));
    EXPECT_TRUE(same_bits(section.pairs[1].v[0], 2.064500288353514));
    // Each pair is the pair computed alone.
    for (std::size_t k = 0; k < 2; ++k) {
        const auto alone = pycnova::geostrophic_velocity(stations[k], stations[k + 1]);
        ASSERT_EQ(alone.v.size(), section.pairs[k].v.size());
        for (std::size_t j = 0; j < alone.v.size(); ++j)
            EXPECT_TRUE(same_bits(section.pairs[k].v[j], alone.v[j]));
    }
}

TEST(Geostrophic, WhatHasNoAnswer) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Cast decreasing{{1000, 500, 0}, {34.6, 34.8, 35.0}, {4, 8, 20}};
    const Cast unequal{{0, 500}, {35.0}, {20, 8}};
    const Cast empty{};
    const Cast shallow{{0, 10}, {35, 35}, {5, 4}};
    const Cast offset{{5, 15}, {35, 35}, {5, 4}};
    struct Case {
        const char* name;
        Station first, second;
        int error;
        bool first_bad;  // the first station itself is the fault
    } cases[] = {
        {"equator", at(1, 0, WORKED), at(-1, 1, WORKED), catalogue::EQUATOR, false},
        {"same place", at(10, 20, WORKED), at(10, 20, FINER), catalogue::SAME_POSITION, false},
        {"same place, 360 apart", at(10, -20, WORKED), at(10, 340, FINER), catalogue::SAME_POSITION, false},
        {"the pole twice", at(90, 0, WORKED), at(90, 90, FINER), catalogue::SAME_POSITION, false},
        {"no common depth", at(10, 0, shallow), at(11, 0, offset), catalogue::NO_COMMON_LEVEL, false},
        {"latitude 91", at(91, 0, WORKED), at(10, 0, WORKED), catalogue::BAD_POSITION, true},
        {"longitude 361", at(10, 0, WORKED), at(10, 361, WORKED), catalogue::BAD_POSITION, false},
        {"NaN longitude", at(10, nan, WORKED), at(11, 0, WORKED), catalogue::BAD_POSITION, true},
        {"depths decreasing", at(10, 0, decreasing), at(11, 0, WORKED), catalogue::BAD_CAST, true},
        {"columns unequal", at(10, 0, WORKED), at(11, 0, unequal), catalogue::BAD_CAST, false},
        {"no levels", at(10, 0, empty), at(11, 0, WORKED), catalogue::BAD_CAST, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pair = pycnova::geostrophic_velocity(c.first, c.second);
        EXPECT_EQ(pair.error.number, c.error);
        EXPECT_TRUE(pair.z.empty() && pair.v.empty());
        EXPECT_EQ(pair.error.text, pycnova::error_text(c.error));

        // In a section the failing pair is named and no pair is given.
        const Station three[] = {at(50, 0, WORKED), c.first, c.second};
        const auto section = pycnova::section_velocity(three);
        EXPECT_EQ(section.error.number, c.error);
        EXPECT_EQ(section.failed_pair, c.first_bad ? 0u : 1u);
        EXPECT_TRUE(section.pairs.empty() && section.along.empty());
    }
    const Station one[] = {at(10, 0, WORKED)};
    EXPECT_EQ(pycnova::section_velocity(one).error.number, catalogue::TOO_FEW_STATIONS);
    EXPECT_EQ(pycnova::section_velocity({}).error.number, catalogue::TOO_FEW_STATIONS);
}

TEST(Sphere, SeriesAgreeWithTheMathsLibraryAndAreExactAtTheEnds) {
    EXPECT_TRUE(same_bits(pycnova::sin_degrees(0), 0.0));
    EXPECT_TRUE(same_bits(pycnova::sin_degrees(90), 1.0));
    EXPECT_TRUE(same_bits(pycnova::sin_degrees(-90), -1.0));
    EXPECT_TRUE(same_bits(pycnova::cos_degrees(90), 0.0));
    EXPECT_TRUE(same_bits(pycnova::cos_degrees(0), 1.0));
    EXPECT_TRUE(same_bits(pycnova::arcsine(1), pycnova::HALF_PI));
    const double rad = pycnova::RADIANS_PER_DEGREE;
    for (int i = -900; i <= 900; ++i) {
        const double x = i / 10.0;
        const double a = std::fabs(x);
        // The library's reference on the same reduced argument, where it is accurate.
        const double sin_ref = std::copysign(a <= 45 ? std::sin(a * rad) : std::cos((90 - a) * rad), x);
        const double cos_ref = a <= 45 ? std::cos(a * rad) : std::sin((90 - a) * rad);
        EXPECT_NEAR(pycnova::sin_degrees(x), sin_ref, 4e-16 * std::fabs(sin_ref)) << x;
        EXPECT_NEAR(pycnova::cos_degrees(x), cos_ref, 4e-16 * cos_ref) << x;
    }
    for (int i = 0; i <= 1000; ++i) {
        const double y = i / 1000.0;
        EXPECT_NEAR(pycnova::arcsine(y), std::asin(y), 5e-16 * std::asin(y)) << y;
    }
    // A quarter of a great circle.
    const double quarter = pycnova::great_circle_distance({0, 0}, {0, 90});
    EXPECT_NEAR(quarter, pycnova::EARTH_RADIUS * pycnova::HALF_PI, 1e-8);
}

}  // namespace

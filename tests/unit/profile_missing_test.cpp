// Profiles with missing levels and a chosen reference depth: at every valid level the same bits as
// the plain computation on the cast of the valid levels down to the reference, NaN elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bits.hpp"
#include "pycnova/pycnova.hpp"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Results {
    std::vector<double> rho, pres, rhoo, delta, d;
    explicit Results(std::size_t n)
        : rho(n, -1.0), pres(n, -1.0), rhoo(n, -1.0), delta(n, -1.0), d(n, -1.0) {}
    pycnova::ProfileOutput out() { return {rho, pres, rhoo, delta, d}; }
};

pycnova::Cast example() {
    std::ifstream in(PYCNOVA_SOURCE_DIR "/examples/input_example_pycnova.dat", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return pycnova::read_cast(bytes).cast;
}

// Which of z, s, t is NaN at a missing level.
enum Column { DEPTH, SALINITY, TEMPERATURE };

struct Case {
    const char* name;
    std::set<std::size_t> missing;         // levels (from 0) made missing
    std::optional<std::size_t> reference;  // the level whose depth is the reference depth
    int status;                            // the catalogue number compute_profile_with gives, 0 for none
};

TEST(ProfileMissing, ValidLevelsAreThePlainComputationOfTheValidSubCast) {
    namespace catalogue = pycnova::catalogue;
    const pycnova::Cast cast = example();
    const std::size_t n = cast.z.size();
    ASSERT_EQ(n, 98u);
    std::set<std::size_t> all;
    for (std::size_t i = 0; i < n; ++i) all.insert(i);
    const Case cases[] = {
        {"no gap", {}, std::nullopt, 0},
        {"gaps at the top", {0, 1, 2}, std::nullopt, 0},
        {"gaps in the middle", {20, 40, 41, 42, 60}, std::nullopt, 0},
        {"gaps at the bottom", {95, 96, 97}, std::nullopt, 0},
        {"reference in the middle", {10, 30, 80}, 50, 0},
        {"reference the first level", {}, 0, 0},
        {"reference the last level", {3}, 97, 0},
        {"all missing", all, std::nullopt, catalogue::EMPTY},
        {"all missing with a reference", all, 50, catalogue::EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> z = cast.z, s = cast.s, t = cast.t;
        for (const std::size_t i : c.missing) {
            std::vector<double>* columns[] = {&z, &s, &t};
            (*columns[i % 3])[i] = NaN;  // each column in turn
        }
        pycnova::ProfileOptions options;
        options.nan_is_missing = true;
        if (c.reference) options.reference_depth = cast.z[*c.reference];
        Results r(n);
        ASSERT_EQ(pycnova::compute_profile_with({z, s, t}, r.out(), options).number, c.status);

        // The plain computation on the valid levels down to the reference.
        std::vector<std::size_t> valid;
        for (std::size_t i = 0; i < n; ++i)
            if (!c.missing.count(i)) valid.push_back(i);
        std::size_t kept = valid.size();
        if (c.reference)
            kept = c.status == 0 ? static_cast<std::size_t>(
                                       std::find(valid.begin(), valid.end(), *c.reference) - valid.begin()) +
                                       1
                                 : 0;
        std::vector<double> sz, ss, st;
        for (std::size_t k = 0; k < kept; ++k) {
            sz.push_back(z[valid[k]]);
            ss.push_back(s[valid[k]]);
            st.push_back(t[valid[k]]);
        }
        Results plain(kept);
        if (kept > 0) {
            ASSERT_EQ(pycnova::compute_profile({sz, ss, st}, plain.out()).number, 0);
        }

        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            if (c.missing.count(i)) {
                for (const double x : {r.rho[i], r.pres[i], r.rhoo[i], r.delta[i], r.d[i]})
                    EXPECT_TRUE(std::isnan(x));
                continue;
            }
            if (k < kept) {
                EXPECT_TRUE(same_bits(r.rho[i], plain.rho[k]));
                EXPECT_TRUE(same_bits(r.pres[i], plain.pres[k]));
                EXPECT_TRUE(same_bits(r.rhoo[i], plain.rhoo[k]));
                EXPECT_TRUE(same_bits(r.delta[i], plain.delta[k]));
                EXPECT_TRUE(same_bits(r.d[i], plain.d[k]));
            } else {
                // Below the reference, or without one: the level's own quantities, no anomaly.
                Results one(1);
                const std::vector<double> oz{z[i]}, os{s[i]}, ot{t[i]};
                ASSERT_EQ(pycnova::compute_profile({oz, os, ot}, one.out()).number, 0);
                EXPECT_TRUE(same_bits(r.rho[i], one.rho[0]));
                EXPECT_TRUE(same_bits(r.delta[i], one.delta[0]));
                EXPECT_TRUE(std::isnan(r.d[i]));
            }
            ++k;
        }
    }
}

// With the defaults, NaN goes through as the program lets it; a reference depth the cast lacks.
TEST(ProfileMissing, DefaultsAreThePlainComputation) {
    pycnova::Cast cast = example();
    cast.s[40] = NaN;
    const std::size_t n = cast.z.size();
    Results plain(n), options(n);
    ASSERT_EQ(pycnova::compute_profile({cast.z, cast.s, cast.t}, plain.out()).number, 0);
    ASSERT_EQ(
        pycnova::compute_profile_with({cast.z, cast.s, cast.t}, options.out(), pycnova::ProfileOptions{})
            .number,
        0);
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same_bits(options.rho[i], plain.rho[i]));
        EXPECT_TRUE(same_bits(options.pres[i], plain.pres[i]));
        EXPECT_TRUE(same_bits(options.d[i], plain.d[i]));
    }
    EXPECT_TRUE(std::isnan(options.d[0]));  // the NaN carried upward, as the program does

    pycnova::ProfileOptions deeper;
    deeper.reference_depth = cast.z.back() + 1.0;
    EXPECT_EQ(pycnova::compute_profile_with({cast.z, cast.s, cast.t}, options.out(), deeper).number,
              pycnova::catalogue::WITHOUT_REFERENCE);
    for (const double d : options.d) EXPECT_TRUE(std::isnan(d));
}

// A reference between two valid levels: the anomaly of the level above it is the trapezoid from the
// reference's interpolated anomaly, every level above that the upward rule from it, and it moves
// continuously into the anomaly of a reference at either level as the reference nears it.
TEST(ProfileReference, BetweenLevels) {
    const pycnova::Cast cast = example();
    const std::size_t n = cast.z.size();
    std::vector<double> z = cast.z, s = cast.s, t = cast.t;
    s[41] = NaN;  // the pair around the reference is 40 and 42, the valid levels on either side
    const auto profile = [&](pycnova::ProfileOptions options, int status = 0) {
        options.nan_is_missing = true;
        Results r(n);
        EXPECT_EQ(pycnova::compute_profile_with({z, s, t}, r.out(), options).number, status);
        return r;
    };
    pycnova::ProfileOptions at40, at42, between;
    at40.reference_depth = z[40];
    at42.reference_depth = z[42];
    between.reference_depth = z[40] + 0.25 * (z[42] - z[40]);
    const Results a = profile(at40), b = profile(at42), r = profile(between);

    // 1. The levels from 41 down have no anomaly, and each one's other quantities are its own.
    for (std::size_t i = 41; i < n; ++i) EXPECT_TRUE(std::isnan(r.d[i])) << i;
    EXPECT_TRUE(same_bits(r.delta[42], b.delta[42]));
    // 2. Level 40 from the interpolated reference, a quarter of the way to 42 in depth and pressure.
    const double p_ref = r.pres[40] + 0.25 * (r.pres[42] - r.pres[40]);
    const double delta_ref =
        r.delta[40] + ((p_ref - r.pres[40]) / (r.pres[42] - r.pres[40])) * (r.delta[42] - r.delta[40]);
    EXPECT_NEAR(r.d[40], 0.5 * (delta_ref + r.delta[40]) * (p_ref - r.pres[40]), 1e-15);
    EXPECT_GT(r.d[40], 0.0);
    // 3. Above it, the upward rule: the difference from the reference at 40 is the same everywhere.
    for (std::size_t i = 0; i <= 40; ++i) EXPECT_NEAR(r.d[i] - a.d[i], r.d[40], 1e-12) << i;
    // 4. Continuity at both ends of the gap.
    for (const double f : {1e-9, 1.0 - 1e-9}) {
        pycnova::ProfileOptions near;
        near.reference_depth = z[40] + f * (z[42] - z[40]);
        const Results c = profile(near);
        const Results& end = f < 0.5 ? a : b;
        EXPECT_NEAR(c.d[0], end.d[0], 1e-6 * std::fabs(end.d[0])) << f;
    }
    // 5. The same reference given by its pressure, and a level's own pressure gives that level.
    pycnova::ProfileOptions by_pressure;
    by_pressure.reference_pressure = p_ref;
    const Results q = profile(by_pressure);
    for (std::size_t i = 0; i <= 40; ++i) EXPECT_TRUE(same_bits(q.d[i], r.d[i])) << i;
    by_pressure.reference_pressure = a.pres[40];
    const Results exact = profile(by_pressure);
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_bits(exact.d[i], a.d[i])) << i;
    // 6. Outside the cast, no reference.
    for (const double outside : {z[0] - 1.0, z[n - 1] + 1.0}) {
        pycnova::ProfileOptions o;
        o.reference_depth = outside;
        const Results none = profile(o, pycnova::catalogue::WITHOUT_REFERENCE);
        EXPECT_TRUE(std::isnan(none.d[0]));
    }
    EXPECT_EQ(pycnova::reference_level({z, s, t}, between), pycnova::NO_LEVEL);
    EXPECT_EQ(pycnova::reference_level({z, s, t}, by_pressure), 40U);
}

TEST(ProfileMissing, EdgesOfTheInput) {
    namespace catalogue = pycnova::catalogue;
    Results none(0);
    EXPECT_EQ(pycnova::compute_profile_with({{}, {}, {}}, none.out(), pycnova::ProfileOptions{}).number,
              catalogue::EMPTY);
    const std::vector<double> z{0.0, 10.0}, s{35.0, 35.0}, t{10.0};
    Results r(2);
    EXPECT_EQ(pycnova::compute_profile_with({z, s, t}, r.out(), pycnova::ProfileOptions{}).number,
              catalogue::UNEQUAL_LENGTHS);
    EXPECT_EQ(r.rho[0], -1.0);  // nothing written
}

}  // namespace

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
        {"reference in a gap", {50}, 50, catalogue::WITHOUT_REFERENCE},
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

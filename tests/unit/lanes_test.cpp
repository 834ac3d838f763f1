// Every lane set against the program's scalar routines, bit for bit: DENSITY and the level step over
// the numbers of the fuzz corpus, edge values (signed zeros, NaN, infinities, the ends of float and
// double, subnormals) and a dense sweep; and the many-casts entry points against one cast at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "bits.hpp"
#include "core/equation_of_state.hpp"
#include "core/geopotential.hpp"
#include "core/lanes.hpp"
#include "pycnova/profile.hpp"

using pycnova::detail::DENSITY;
using pycnova::detail::LaneSet;

namespace {

// A NaN's sign and payload are the processor's choice where two NaNs meet in one operation, or a
// NaN meets an infinity that makes one of its own (IEEE 754 leaves open which is kept, and a compiler
// may order the operands of + and * either way). So a sample's results are the same bits in every
// path where its inputs hold no infinity, no value beyond 1e6 in magnitude (whose steps could
// overflow) and no NaN but the usual quiet one; elsewhere a NaN result is a NaN in every path and
// every other result the same bits.
bool exact_sample(double z, double s, double t) {
    const std::uint64_t quiet_nan = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
    for (const double x : {z, s, t})
        if (std::isnan(x) ? std::bit_cast<std::uint64_t>(x) != quiet_nan : !(std::fabs(x) <= 1e6))
            return false;
    return true;
}

testing::AssertionResult same_result(double actual, double expected, bool exact) {
    if (!exact && std::isnan(actual) && std::isnan(expected)) return testing::AssertionSuccess();
    return same_bits(actual, expected);
}

constexpr LaneSet SETS[] = {LaneSet::scalar, LaneSet::sse2, LaneSet::avx2, LaneSet::avx512};

// Every number in the files of the fuzz corpus that from_chars reads whole.
std::vector<double> corpus_numbers() {
    std::vector<double> numbers;
    for (const char* dir : {"library", "reader", "table", "cnv"}) {
        const std::filesystem::path path =
            std::filesystem::path(PYCNOVA_SOURCE_DIR) / "fuzz" / "corpus" / dir;
        if (!std::filesystem::is_directory(path)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t end = text.find_first_of(" \t\r\n,;", at);
                const std::string token =
                    text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                double x = 0;
                const auto [next, error] = std::from_chars(token.data(), token.data() + token.size(), x);
                if (!token.empty() && error == std::errc() && next == token.data() + token.size())
                    numbers.push_back(x);
                at = end == std::string::npos ? text.size() : end + 1;
            }
        }
    }
    return numbers;
}

// Values where the steps' roundings, conversions and special cases meet.
std::vector<double> edge_values() {
    using limits = std::numeric_limits<double>;
    std::vector<double> v = {
        0.0,
        -0.0,
        limits::quiet_NaN(),
        -limits::quiet_NaN(),
        std::bit_cast<double>(std::uint64_t{0x7ff8000000012345}),  // a NaN with a payload
        limits::infinity(),
        -limits::infinity(),
        limits::max(),
        -limits::max(),
        limits::min(),
        limits::denorm_min(),
        -limits::denorm_min(),
        double(std::numeric_limits<float>::max()),
        std::nextafter(double(std::numeric_limits<float>::max()), 1e300),
        double(std::numeric_limits<float>::min()),
        double(std::numeric_limits<float>::denorm_min()),
        1e-300,
        1e300,
        35.0,
        -2.0,
        1.0,
        0.5,
        11000.0,
        1e7,
        -1e7};
    return v;
}

// Each lane set the processor runs, beside the scalar routine.
std::vector<LaneSet> sets_here() {
    std::vector<LaneSet> sets;
    for (const LaneSet set : SETS)
        if (pycnova::detail::runs(set)) sets.push_back(set);
    return sets;
}

struct Samples {
    std::vector<double> z, s, t;
};

// Triples from `values`: every value in each role, beside values of the other roles taken in turn,
// then `random` triples of ocean values and of random bit patterns.
Samples samples_from(const std::vector<double>& values, std::size_t random) {
    Samples out;
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; j += 1 + n / 64) {
            const double a = values[i], b = values[j], c = values[(i + j) % n];
            for (const auto& [z, s, t] : {std::tuple{a, b, c}, std::tuple{b, a, c}, std::tuple{c, b, a}}) {
                out.z.push_back(z);
                out.s.push_back(s);
                out.t.push_back(t);
            }
        }
    std::mt19937_64 rng(20270103);
    std::uniform_real_distribution<double> depth(-100.0, 12000.0), salinity(-1.0, 45.0),
        temperature(-3.0, 40.0);
    for (std::size_t k = 0; k < random; ++k) {
        out.z.push_back(depth(rng));
        out.s.push_back(salinity(rng));
        out.t.push_back(temperature(rng));
        out.z.push_back(std::bit_cast<double>(rng()));
        out.s.push_back(std::bit_cast<double>(rng()));
        out.t.push_back(std::bit_cast<double>(rng()));
    }
    return out;
}

Samples all_samples() {
    std::vector<double> values = corpus_numbers();
    EXPECT_GT(values.size(), 500u);  // the corpus was found and read
    const std::vector<double> edges = edge_values();
    values.insert(values.end(), edges.begin(), edges.end());
    return samples_from(values, 50000);
}

TEST(Lanes, DensityOfEverySetIsTheScalarRoutines) {
    const Samples x = all_samples();
    const std::size_t n = x.z.size();
    std::vector<double> want(n);
    std::vector<bool> exact(n);
    for (std::size_t i = 0; i < n; ++i) {
        DENSITY(x.t[i], x.s[i], x.z[i], want[i]);
        exact[i] = exact_sample(x.z[i], x.s[i], x.t[i]);
    }
    for (const LaneSet set : sets_here()) {
        SCOPED_TRACE(std::string(pycnova::detail::lane_name(set)));
        // Every count up to two vectors and a few more, so that every tail is met, then all at once.
        for (const std::size_t count :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{9}, std::size_t{17}, n}) {
            std::vector<double> got(n, -1.0);
            for (std::size_t first = 0; first < n; first += count) {
                const std::size_t m = std::min(count, n - first);
                pycnova::detail::density_lanes(
                    set, {m, &x.t[first], &x.s[first], &x.z[first], false, &got[first]});
            }
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(same_result(got[i], want[i], exact[i]))
                    << "z " << describe(x.z[i]) << " s " << describe(x.s[i]) << " t " << describe(x.t[i])
                    << ", " << count << " at once";
            }
        }
        // One water at many depths, as for the reference ocean.
        for (const double water : {35.0, -0.0, std::numeric_limits<double>::quiet_NaN()}) {
            std::vector<double> got(n);
            pycnova::detail::density_lanes(set, {n, &water, &water, x.z.data(), true, got.data()});
            for (std::size_t i = 0; i < n; ++i) {
                double rho = 0;
                DENSITY(water, water, x.z[i], rho);
                ASSERT_TRUE(same_result(got[i], rho, exact_sample(x.z[i], water, water)))
                    << "z " << describe(x.z[i]) << ", water " << water;
            }
        }
    }
}

TEST(Lanes, LevelPassOfEverySetIsTheLevelStep) {
    const Samples x = all_samples();
    const std::size_t n = x.z.size();
    const pycnova::detail::Water water{35.0, 0.0};
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n);
    for (std::size_t i = 0; i < n; ++i)
        pycnova::detail::level_step(x.t[i], x.s[i], x.z[i], water.temperature, water.salinity, rho[i],
                                    pres[i], rhoo[i], delta[i]);
    for (const LaneSet set : sets_here())
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(std::string(pycnova::detail::lane_name(set)) + (shared ? ", reference given" : ""));
            std::vector<double> r(n), p(n), ro(n), d(n), given_rhoo(n), given_volume(n);
            const pycnova::detail::ReferenceLevels given{given_rhoo.data(), given_volume.data()};
            if (shared)
                pycnova::detail::reference_levels(set, n, x.z.data(), water,
                                                  {given_rhoo.data(), given_volume.data()});
            pycnova::detail::level_pass(
                set, {n, x.z.data(), x.s.data(), x.t.data(), r.data(), p.data(), ro.data(), d.data(), 0},
                water, shared ? &given : nullptr, nullptr);
            for (std::size_t i = 0; i < n; ++i) {
                const bool exact = exact_sample(x.z[i], x.s[i], x.t[i]);
                const auto sample = [&] {
                    return "z " + describe(x.z[i]) + " s " + describe(x.s[i]) + " t " + describe(x.t[i]);
                };
                ASSERT_TRUE(same_result(r[i], rho[i], exact)) << sample();
                ASSERT_TRUE(same_result(p[i], pres[i], exact)) << sample();
                ASSERT_TRUE(same_result(ro[i], rhoo[i], exact)) << sample();
                ASSERT_TRUE(same_result(d[i], delta[i], exact)) << sample();
            }
        }
}

// Another cast's second pass done beside a first pass, in every set: for casts longer and shorter
// than the one passed (its chain then runs on after the loop or ends within it), the program's
// chain upward from the last level, bit for bit, a NaN and an infinity in it included.
TEST(Lanes, SecondPassBesideTheFirstIsTheProgramsChain) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> depth(0.0, 6000.0), salinity(33.0, 37.0), temperature(-1.0, 30.0);
    const pycnova::detail::Water water{35.0, 0.0};
    const auto cast = [&](std::size_t n) {
        Samples c;
        for (std::size_t i = 0; i < n; ++i) {
            c.z.push_back(depth(rng));
            c.s.push_back(salinity(rng));
            c.t.push_back(temperature(rng));
        }
        if (n > 40) {
            c.s[17] = std::numeric_limits<double>::quiet_NaN();
            c.t[n - 1] = std::numeric_limits<double>::infinity();  // the reference level's own values
        }
        return c;
    };
    for (const LaneSet set : sets_here())
        for (const std::size_t before :
             {std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{98}, std::size_t{301}})
            for (const std::size_t now : {std::size_t{1}, std::size_t{7}, std::size_t{98}}) {
                SCOPED_TRACE(std::string(pycnova::detail::lane_name(set)) + ", " + std::to_string(before) +
                             " levels beside " + std::to_string(now));
                const Samples a = cast(before), b = cast(now);
                std::vector<double> rho(before), pres(before), rhoo(before), delta(before), want(before),
                    got(before, -1.0);
                for (std::size_t i = 0; i < before; ++i)
                    pycnova::detail::level_step(a.t[i], a.s[i], a.z[i], water.temperature, water.salinity,
                                                rho[i], pres[i], rhoo[i], delta[i]);
                want[before - 1] = 0.0;
                for (std::size_t i = before - 1; i-- > 0;)
                    want[i] = pycnova::detail::trapezoid_step(want[i + 1], delta[i + 1], delta[i],
                                                              pres[i + 1], pres[i]);
                std::vector<double> r(now), p(now), ro(now), d(now);
                pycnova::detail::Upward upward =
                    pycnova::detail::upward_from_last(delta.data(), pres.data(), got.data(), before);
                pycnova::detail::level_pass(
                    set,
                    {now, b.z.data(), b.s.data(), b.t.data(), r.data(), p.data(), ro.data(), d.data(), 0},
                    water, nullptr, &upward);
                // Where two NaNs meet (the infinity's and the NaN's), either may come out.
                for (std::size_t i = 0; i < before; ++i)
                    ASSERT_TRUE(same_result(got[i], want[i], !std::isnan(want[i]))) << i;
                for (std::size_t i = 0; i < now; ++i) {
                    double rho1 = 0, pres1 = 0, rhoo1 = 0, delta1 = 0;
                    pycnova::detail::level_step(b.t[i], b.s[i], b.z[i], water.temperature, water.salinity,
                                                rho1, pres1, rhoo1, delta1);
                    ASSERT_TRUE(same_bits(d[i], delta1)) << i;
                    ASSERT_TRUE(same_bits(p[i], pres1)) << i;
                }
            }
}

// Casts of `levels` levels from the samples, with NaN at some levels.
struct Table {
    std::size_t levels, casts;
    std::vector<double> z, s, t;
};

TEST(Lanes, ManyCastsAreEachCastAlone) {
    std::mt19937_64 rng(98);
    std::uniform_real_distribution<double> salinity(33.0, 37.0), temperature(-1.0, 30.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const std::size_t levels : {std::size_t{1}, std::size_t{5}, std::size_t{98}}) {
        const std::size_t casts = 37;
        Table c{levels, casts, {}, {}, {}};
        std::vector<double> grid(levels);
        for (std::size_t i = 0; i < levels; ++i) grid[i] = 10.0 * double(i * i);
        for (std::size_t k = 0; k < casts; ++k)
            for (std::size_t i = 0; i < levels; ++i) {
                c.z.push_back(grid[i]);
                c.s.push_back((k + i) % 11 == 3 ? nan : salinity(rng));
                c.t.push_back(temperature(rng));
            }
        const std::size_t values = levels * casts;
        struct Way {
            const char* name;
            pycnova::ProfileOptions options;
            bool plain;
        };
        const auto missing = [](std::optional<double> depth, std::optional<double> pressure) {
            pycnova::ProfileOptions o;
            o.nan_is_missing = true;
            o.reference_depth = depth;
            o.reference_pressure = pressure;
            return o;
        };
        const Way ways[] = {{"the program's rule", {}, true},
                            {"NaN missing", missing({}, {}), false},
                            {"reference at 40 m", missing(40.0, {}), false},
                            {"reference at 55 m, between levels", missing(55.0, {}), false},
                            {"reference at 6e5 Pa", missing({}, 6e5), false}};
        // The depths, as the many-casts call and each cast alone are given them: one grid; the same
        // depths for every cast; each cast its own; runs of three casts alike, alternating between
        // two sets of depths, one cast of them with -0 for 0 (which are other depths).
        struct Depths {
            const char* name;
            std::vector<double> z;
            bool one_grid;
        };
        std::vector<Depths> layouts = {{"one depth grid", c.z, true},
                                       {"the same depths for every cast", c.z, false},
                                       {"each cast its own depths", c.z, false},
                                       {"runs of casts alike", c.z, false}};
        for (std::size_t k = 0; k < casts; ++k)
            for (std::size_t i = 0; i < levels; ++i) {
                layouts[2].z[k * levels + i] = grid[i] + 0.5 * double(k);
                layouts[3].z[k * levels + i] = grid[i] + 0.5 * double((k / 3) % 2);
            }
        layouts[3].z[13 * levels] = -0.0;  // in a run at the grid's own depths, the first of them 0
        for (const Way& way : ways)
            for (const Depths& depths : layouts) {
                const bool one_grid = depths.one_grid;
                c.z = depths.z;
                SCOPED_TRACE(std::string(way.name) + ", " + depths.name + ", " + std::to_string(levels) +
                             " levels");
                std::vector<std::vector<double>> got(5, std::vector<double>(values)), want = got;
                const auto spans = [&](std::vector<std::vector<double>>& r) {
                    return pycnova::CastsOutput{r[0], r[1], r[2], r[3], r[4]};
                };
                const pycnova::CastsInput in{levels, one_grid ? std::span<const double>(grid) : c.z, c.s,
                                             c.t};
                std::vector<int> outcomes(casts), want_outcomes(casts);
                if (way.plain)
                    ASSERT_FALSE(pycnova::compute_profiles(in, spans(got)));
                else
                    ASSERT_FALSE(pycnova::compute_profiles_with(in, spans(got), way.options, outcomes));
                for (std::size_t k = 0; k < casts; ++k) {
                    const auto part = [&](std::vector<double>& v) {
                        return std::span(v).subspan(k * levels, levels);
                    };
                    const pycnova::ProfileInput one{std::span<const double>(c.z).subspan(k * levels, levels),
                                                    std::span<const double>(c.s).subspan(k * levels, levels),
                                                    std::span<const double>(c.t).subspan(k * levels, levels)};
                    const pycnova::ProfileOutput out{part(want[0]), part(want[1]), part(want[2]),
                                                     part(want[3]), part(want[4])};
                    if (way.plain)
                        ASSERT_FALSE(pycnova::compute_profile(one, out));
                    else
                        want_outcomes[k] = pycnova::compute_profile_with(one, out, way.options).number;
                }
                EXPECT_EQ(outcomes, want_outcomes);
                for (std::size_t q = 0; q < 5; ++q)
                    for (std::size_t i = 0; i < values; ++i)
                        ASSERT_TRUE(same_bits(got[q][i], want[q][i])) << q << ", " << i;
            }
    }
}

TEST(Lanes, ManyCastsRefuseSizesThatAreNotWholeCasts) {
    using namespace pycnova::catalogue;
    std::vector<double> v(12, 1.0), r(12, -1.0);
    const std::span<const double> three = std::span<const double>(v).first(3),
                                  grid = std::span<const double>(v).first(4);
    const pycnova::CastsOutput out{r, r, r, r, r};
    std::vector<int> outcomes(3);
    struct Case {
        const char* name;
        pycnova::CastsInput in;
        std::size_t outcomes;
        int number;
    };
    const Case cases[] = {
        {"no levels", {0, v, v, v}, 3, EMPTY},
        {"12 values are not whole casts of 5", {5, v, v, v}, 3, UNEQUAL_LENGTHS},
        {"depths neither one grid nor every cast's", {4, three, v, v}, 3, UNEQUAL_LENGTHS},
        {"an outcome too few", {4, v, v, v}, 2, UNEQUAL_LENGTHS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.outcomes == 3) {
            EXPECT_EQ(pycnova::compute_profiles(c.in, out).number, c.number);
        }
        EXPECT_EQ(pycnova::compute_profiles_with(c.in, out, {}, std::span(outcomes).first(c.outcomes)).number,
                  c.number);
        EXPECT_TRUE(same_bits(r[0], -1.0));  // nothing written
    }
    EXPECT_FALSE(pycnova::compute_profiles_with({4, grid, v, v}, out, {}, outcomes));
}

}  // namespace

// DENSITY against the worked values of its definition, bit for bit.
#include "core/equation_of_state.hpp"

#include <cmath>
#include <limits>

#include "bits.hpp"
#include "pycnova/density.hpp"

using pycnova::detail::DENSITY;

namespace {

struct Case {
    double T, S, Z;
    double rho;
};

// Temperature, salinity, depth and the exact result.
constexpr Case CASES[] = {
    {0, 35, 0, 28.106331071638472},
    {10, 35, 1000, 31.429020753999385},
    {20, 0, 0, -1.7936805045196706},
    {0, 0, 5000, 23.950899711507599},
    {0, 35, 1000, 32.838342301549531},
    {0, 35, 5000, 50.721863081013595},
    {2, 34.7, 4000, 45.818982450378215},
    {4, -5, 100, -3.6163715076321594},
    {3, 35, -100, 27.414672336512986},
    {0, 0, 0, -0.1574060022830963},    // the widened pure-water constant itself
    {1, 35.9, 0, 28.769663094707813},  // sqrt(S) * S, not a correctly rounded S^1.5
};

TEST(Density, WorkedValuesBitForBit) {
    for (const Case& c : CASES) {
        double rho = 0;
        DENSITY(c.T, c.S, c.Z, rho);
        EXPECT_TRUE(same_bits(rho, c.rho)) << "T=" << c.T << " S=" << c.S << " Z=" << c.Z;
    }
}

TEST(Density, ConstantsAreWidenedFloats) {
    EXPECT_TRUE(same_bits(pycnova::GRAVITY, 9.805999755859375));
    EXPECT_TRUE(same_bits(pycnova::GRAVITY * 1025.0, 10051.149749755859375));
}

TEST(Density, NanInGivesNanOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double one = 1.0;
    double rho = 0;
    DENSITY(nan, one, one, rho);
    EXPECT_TRUE(std::isnan(rho));
    DENSITY(one, one, nan, rho);
    EXPECT_TRUE(std::isnan(rho));
}

}  // namespace

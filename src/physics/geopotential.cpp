// COMPUTE_PROFILE: two passes over the levels, every operation rounded to double in the order written.
#include "physics/geopotential.hpp"

#include "control/constants.hpp"
#include "physics/density.hpp"

void COMPUTE_PROFILE(Profile& p, std::int32_t level_count, const double& REF_TEMPERATURE,
                     const double& REF_SALINITY) {
    const std::int32_t n = level_count;
    double scratch = 0.0;  // receives both DENSITY results of a level

    // Pass 1: all four steps of a level before the next level.
    for (std::int32_t i = 1; i <= n; ++i) {
        DENSITY(p.T(i), p.S(i), p.Z(i), scratch);
        p.RHO(i) = scratch + 1000.0;
        // Pressure of a uniform column of the level's own density; not summed over the levels above.
        p.PRES(i) = (p.RHO(i) * GRAVITY) * p.Z(i);
        DENSITY(REF_TEMPERATURE, REF_SALINITY, p.Z(i), scratch);
        p.RHOO(i) = scratch + 1000.0;
        p.DELTA(i) = (1.0 / p.RHO(i)) - (1.0 / p.RHOO(i));
    }

    // Pass 2: trapezoid rule upward from the last level, in index order whatever the depths.
    p.D(n) = 0.0;
    for (std::int32_t i = n - 1; i >= 1; --i)
        p.D(i) = p.D(i + 1) + ((0.5 * (p.DELTA(i + 1) + p.DELTA(i))) * (p.PRES(i + 1) - p.PRES(i)));
}

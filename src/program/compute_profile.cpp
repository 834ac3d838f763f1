// COMPUTE_PROFILE: the two passes of the core's steps, every element reached through its index check.
#include "program/compute_profile.hpp"

#include "core/geopotential.hpp"

using pycnova::detail::level_step;
using pycnova::detail::trapezoid_step;

// The program's routine, its arguments in their defined order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void COMPUTE_PROFILE(Profile& p, std::int32_t level_count, const double& REF_TEMPERATURE,
                     const double& REF_SALINITY) {
    const std::int32_t n = level_count;

    // Pass 1: all four steps of a level before the next level.
    for (std::int32_t i = 1; i <= n; ++i)
        level_step(p.T(i), p.S(i), p.Z(i), REF_TEMPERATURE, REF_SALINITY, p.RHO(i), p.PRES(i), p.RHOO(i),
                   p.DELTA(i));

    // Pass 2: trapezoid rule upward from the last level, in index order whatever the depths.
    p.D(n) = 0.0;
    for (std::int32_t i = n - 1; i >= 1; --i)
        p.D(i) = trapezoid_step(p.D(i + 1), p.DELTA(i + 1), p.DELTA(i), p.PRES(i + 1), p.PRES(i));
}

// The profile computation over caller-owned spans: the two passes of the program over any number of
// levels, through the same steps.
#include <cstddef>

#include "core/geopotential.hpp"
#include "pycnova/profile.hpp"

bool pycnova::compute_profile(const ProfileInput& in, const ProfileOutput& out,
                              const ReferenceOcean& reference) {
    const std::size_t n = in.z.size();
    if (n == 0) return false;
    for (const std::size_t size : {in.s.size(), in.t.size(), out.rho.size(), out.pres.size(), out.rhoo.size(),
                                   out.delta.size(), out.d.size()})
        if (size != n) return false;

    // Pass 1: all four steps of a level before the next level.
    for (std::size_t i = 0; i < n; ++i)
        level_step(in.t[i], in.s[i], in.z[i], reference.temperature, reference.salinity, out.rho[i],
                   out.pres[i], out.rhoo[i], out.delta[i]);

    // Pass 2: trapezoid rule upward from the last level, in index order whatever the depths.
    out.d[n - 1] = 0.0;
    for (std::size_t i = n - 1; i-- > 0;)
        out.d[i] = trapezoid_step(out.d[i + 1], out.delta[i + 1], out.delta[i], out.pres[i + 1], out.pres[i]);
    return true;
}

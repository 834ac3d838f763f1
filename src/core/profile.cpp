// The profile computation over caller-owned spans: the two passes of the program over any number of
// levels, through the same steps.
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/geopotential.hpp"
#include "pycnova/profile.hpp"

using pycnova::detail::level_step;
using pycnova::detail::trapezoid_step;

pycnova::Error pycnova::compute_profile(const ProfileInput& in, const ProfileOutput& out,
                                        const ReferenceOcean& reference) {
    const std::size_t n = in.z.size();
    if (n == 0) return error_of(catalogue::EMPTY);
    for (const std::size_t size : {in.s.size(), in.t.size(), out.rho.size(), out.pres.size(), out.rhoo.size(),
                                   out.delta.size(), out.d.size()})
        if (size != n) return error_of(catalogue::UNEQUAL_LENGTHS);

    // Pass 1: all four steps of a level before the next level.
    for (std::size_t i = 0; i < n; ++i)
        level_step(in.t[i], in.s[i], in.z[i], reference.temperature, reference.salinity, out.rho[i],
                   out.pres[i], out.rhoo[i], out.delta[i]);

    // Pass 2: trapezoid rule upward from the last level, in index order whatever the depths.
    out.d[n - 1] = 0.0;
    for (std::size_t i = n - 1; i-- > 0;)
        out.d[i] = trapezoid_step(out.d[i + 1], out.delta[i + 1], out.delta[i], out.pres[i + 1], out.pres[i]);
    return {};
}

namespace pycnova {
namespace {

constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();

void set_missing(const ProfileOutput& out, std::size_t i) {
    out.rho[i] = MISSING;
    out.pres[i] = MISSING;
    out.rhoo[i] = MISSING;
    out.delta[i] = MISSING;
    out.d[i] = MISSING;
}

// Whether a NaN marks level i, which with nan_is_missing makes it missing.
inline bool nan_at(const ProfileInput& in, std::size_t i) {
    return std::isnan(in.z[i]) || std::isnan(in.s[i]) || std::isnan(in.t[i]);
}

// The rule of the reference level, shown the valid levels in index order: the first at the
// reference depth when one is given, else the last.
struct ReferenceSearch {
    const std::optional<double>& depth;
    std::size_t last_valid = NO_LEVEL, at_depth = NO_LEVEL;

    void valid(const ProfileInput& in, std::size_t i) {
        last_valid = i;
        if (depth && at_depth == NO_LEVEL && in.z[i] == *depth) at_depth = i;
    }
    std::size_t level() const { return depth ? at_depth : last_valid; }
};

}  // namespace

bool valid_level(const ProfileInput& in, std::size_t i, const ProfileOptions& options) {
    return !options.nan_is_missing || !nan_at(in, i);
}

std::size_t reference_level(const ProfileInput& in, const ProfileOptions& options) {
    ReferenceSearch search{options.reference_depth};
    for (std::size_t i = 0; i < in.z.size(); ++i)
        if (valid_level(in, i, options)) search.valid(in, i);
    return search.level();
}

Error compute_profile_with(const ProfileInput& in, const ProfileOutput& out, const ProfileOptions& options,
                           const ReferenceOcean& reference) {
    const std::size_t n = in.z.size();
    for (const std::size_t size : {in.s.size(), in.t.size(), out.rho.size(), out.pres.size(), out.rhoo.size(),
                                   out.delta.size(), out.d.size()})
        if (size != n) return error_of(catalogue::UNEQUAL_LENGTHS);

    // Pass 1: the four steps of each valid level, in index order; the reference level found.
    const bool skip = options.nan_is_missing;
    ReferenceSearch search{options.reference_depth};
    for (std::size_t i = 0; i < n; ++i) {
        if (skip && nan_at(in, i)) {
            set_missing(out, i);
            continue;
        }
        level_step(in.t[i], in.s[i], in.z[i], reference.temperature, reference.salinity, out.rho[i],
                   out.pres[i], out.rhoo[i], out.delta[i]);
        out.d[i] = MISSING;
        search.valid(in, i);
    }
    if (search.last_valid == NO_LEVEL) return error_of(catalogue::EMPTY);
    const std::size_t ref = search.level();
    if (ref == NO_LEVEL) return error_of(catalogue::WITHOUT_REFERENCE);

    // Pass 2: trapezoid rule upward from the reference level over the valid levels above it.
    out.d[ref] = 0.0;
    std::size_t below = ref;
    for (std::size_t i = ref; i-- > 0;) {
        if (skip && nan_at(in, i)) continue;
        out.d[i] = trapezoid_step(out.d[below], out.delta[below], out.delta[i], out.pres[below], out.pres[i]);
        below = i;
    }
    return {};
}

}  // namespace pycnova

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

// The rule of the reference, shown the valid levels in index order with each one's depth and
// pressure: the first at the reference depth (or pressure) when one is given, else the last; where
// none is at it, the first two valid levels in a row that enclose it.
struct ReferenceSearch {
    const ProfileOptions& options;
    std::size_t last_valid = NO_LEVEL, at_reference = NO_LEVEL;
    std::size_t above = NO_LEVEL, below = NO_LEVEL;  // the first pair that encloses the reference
    double previous = 0.0;                           // the coordinate of last_valid

    bool given() const { return options.reference_depth || options.reference_pressure; }
    double target() const {
        return options.reference_depth ? *options.reference_depth : *options.reference_pressure;
    }

    void valid(std::size_t i, double z, double p) {
        if (given()) {
            const double x = options.reference_depth ? z : p;
            const double r = target();
            if (at_reference == NO_LEVEL && x == r) at_reference = i;
            if (above == NO_LEVEL && last_valid != NO_LEVEL && previous < r && r < x) {
                above = last_valid;
                below = i;
            }
            previous = x;
        }
        last_valid = i;
    }
    std::size_t level() const { return given() ? at_reference : last_valid; }
    bool between() const { return given() && at_reference == NO_LEVEL && above != NO_LEVEL; }
};

}  // namespace

bool valid_level(const ProfileInput& in, std::size_t i, const ProfileOptions& options) {
    return !options.nan_is_missing || !nan_at(in, i);
}

std::size_t reference_level(const ProfileInput& in, const ProfileOptions& options) {
    ReferenceSearch search{options};
    const ReferenceOcean ocean;
    for (std::size_t i = 0; i < in.z.size(); ++i) {
        if (!valid_level(in, i, options)) continue;
        double rho = 0.0, pres = 0.0, rhoo = 0.0, delta = 0.0;
        if (options.reference_pressure)
            level_step(in.t[i], in.s[i], in.z[i], ocean.temperature, ocean.salinity, rho, pres, rhoo, delta);
        search.valid(i, in.z[i], pres);
    }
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
    ReferenceSearch search{options};
    for (std::size_t i = 0; i < n; ++i) {
        if (skip && nan_at(in, i)) {
            set_missing(out, i);
            continue;
        }
        level_step(in.t[i], in.s[i], in.z[i], reference.temperature, reference.salinity, out.rho[i],
                   out.pres[i], out.rhoo[i], out.delta[i]);
        out.d[i] = MISSING;
        search.valid(i, in.z[i], out.pres[i]);
    }
    if (search.last_valid == NO_LEVEL) return error_of(catalogue::EMPTY);
    std::size_t ref = search.level();
    if (search.between()) {
        // A reference between levels a and b: the last segment of the trapezoid from it up to a.
        const std::size_t a = search.above, b = search.below;
        // 1. The reference's pressure: the given one, or a's and b's interpolated in depth.
        double p_ref = 0.0;
        if (options.reference_pressure) {
            p_ref = *options.reference_pressure;
        } else {
            const double along = (*options.reference_depth - in.z[a]) / (in.z[b] - in.z[a]);
            p_ref = out.pres[a] + along * (out.pres[b] - out.pres[a]);
        }
        // 2. Its specific-volume anomaly, a's and b's interpolated in pressure.
        const double fraction = (p_ref - out.pres[a]) / (out.pres[b] - out.pres[a]);
        const double delta_ref = out.delta[a] + fraction * (out.delta[b] - out.delta[a]);
        // 3. The anomaly of a, from the reference's 0.
        out.d[a] = trapezoid_step(0.0, delta_ref, out.delta[a], p_ref, out.pres[a]);
        ref = a;
    } else if (ref == NO_LEVEL) {
        return error_of(catalogue::WITHOUT_REFERENCE);
    } else {
        out.d[ref] = 0.0;
    }

    // Pass 2: trapezoid rule upward from the reference level over the valid levels above it.
    std::size_t below = ref;
    for (std::size_t i = ref; i-- > 0;) {
        if (skip && nan_at(in, i)) continue;
        out.d[i] = trapezoid_step(out.d[below], out.delta[below], out.delta[i], out.pres[below], out.pres[i]);
        below = i;
    }
    return {};
}

}  // namespace pycnova

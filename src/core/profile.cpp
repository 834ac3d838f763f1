// The profile computation over caller-owned spans: the two passes of the program over any number of
// levels, through the same steps, the first pass in the widest lanes the processor runs.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "core/geopotential.hpp"
#include "pycnova/profile.hpp"

using pycnova::detail::best_lanes;
using pycnova::detail::finish_upward;
using pycnova::detail::level_pass;
using pycnova::detail::level_step;
using pycnova::detail::ReferenceLevels;
using pycnova::detail::trapezoid_step;
using pycnova::detail::Upward;
using pycnova::detail::upward_from_last;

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

// Pass 1 over every level of a cast, with the reference ocean's densities given or not, and
// beside it the rest of another cast's pass 2 when `previous` is given.
void first_pass(const ProfileInput& in, const ProfileOutput& out, const ReferenceOcean& reference,
                const ReferenceLevels* shared, Upward* previous, std::size_t after) {
    level_pass(best_lanes(),
               {in.z.size(), in.z.data(), in.s.data(), in.t.data(), out.rho.data(), out.pres.data(),
                out.rhoo.data(), out.delta.data(), after},
               {reference.salinity, reference.temperature}, shared, previous);
}

// Pass 2 of the program on a cast of n levels whose pass 1 is done: the trapezoid rule upward
// from the last level, in index order whatever the depths.
Upward upward_of(const ProfileOutput& out, std::size_t n) {
    return upward_from_last(out.delta.data(), out.pres.data(), out.d.data(), n);
}

void second_pass(const ProfileOutput& out, std::size_t n) { finish_upward(upward_of(out, n)); }

// Whether a NaN marks level i, which with nan_is_missing makes it missing.
inline bool nan_at(const ProfileInput& in, std::size_t i) {
    return std::isnan(in.z[i]) || std::isnan(in.s[i]) || std::isnan(in.t[i]);
}

// Whether a NaN is at any level of a cast: one pass over its levels, without a branch a level.
bool any_nan(const ProfileInput& in) {
    int found = 0;
    for (std::size_t i = 0; i < in.z.size(); ++i)
        found |= static_cast<int>(std::isnan(in.z[i])) | static_cast<int>(std::isnan(in.s[i])) |
                 static_cast<int>(std::isnan(in.t[i]));
    return found != 0;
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

    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a level's index, its depth, its pressure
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

namespace {

// Whether every span of a cast has its n levels.
bool lengths_agree(const ProfileInput& in, const ProfileOutput& out) {
    const std::size_t n = in.z.size();
    for (const std::size_t size : {in.s.size(), in.t.size(), out.rho.size(), out.pres.size(), out.rhoo.size(),
                                   out.delta.size(), out.d.size()})
        if (size != n) return false;
    return true;
}

// The reference between the valid levels a and b of a computed cast.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the level above, then the one below
ReferencePoint point_between(const ProfileInput& in, const ProfileOutput& out, const ProfileOptions& options,
                             std::size_t a, std::size_t b) {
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
    // Its depth: the reference depth, or a's and b's interpolated by the same fraction.
    double z_ref = 0.0;
    if (options.reference_pressure)
        z_ref = in.z[a] + fraction * (in.z[b] - in.z[a]);
    else
        z_ref = *options.reference_depth;
    return {a, z_ref, p_ref, delta_ref};
}

// compute_profile_with on a cast whose spans agree, with the reference ocean's densities given or
// not, and `after` values of the casts after it in its arrays (LevelPass::after): 0 when computed,
// else the catalogue's number of what it could not compute.
int profile_with(const ProfileInput& in, const ProfileOutput& out, const ProfileOptions& options,
                 const ReferenceOcean& reference, const ReferenceLevels* shared, std::size_t after) {
    const std::size_t n = in.z.size();
    // Pass 1: the four steps of every level (those of a missing level are dropped below), then the
    // valid levels in index order, the reference level found.
    if (n > 0) first_pass(in, out, reference, shared, nullptr, after);
    const bool skip = options.nan_is_missing;
    ReferenceSearch search{options};
    // Every level valid and the reference the last: the rule below is then the program's second
    // pass, the same steps in the same order, which carries the sum in registers.
    if (n > 0 && !search.given() && !(skip && any_nan(in))) {
        second_pass(out, n);
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (skip && nan_at(in, i)) {
            set_missing(out, i);
            continue;
        }
        out.d[i] = MISSING;
        search.valid(i, in.z[i], out.pres[i]);
    }
    if (search.last_valid == NO_LEVEL) return catalogue::EMPTY;
    std::size_t ref = search.level();
    if (search.between()) {
        // A reference between levels a and b: the last segment of the trapezoid from it up to a.
        const ReferencePoint point = point_between(in, out, options, search.above, search.below);
        const std::size_t a = point.above;
        // 3. The anomaly of a, from the reference's 0.
        out.d[a] = trapezoid_step(0.0, point.delta, out.delta[a], point.pres, out.pres[a]);
        ref = a;
    } else if (ref == NO_LEVEL) {
        return catalogue::WITHOUT_REFERENCE;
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
    return 0;
}

// The number of casts of `in` and `out`, or 0 when their sizes do not make whole casts of
// in.levels levels (at least one) with one depth grid or each cast's own depths.
std::size_t cast_count(const CastsInput& in, const CastsOutput& out) {
    const std::size_t levels = in.levels;
    if (levels == 0 || in.s.size() % levels != 0) return 0;
    const std::size_t values = in.s.size();
    if (in.z.size() != levels && in.z.size() != values) return 0;
    for (const std::size_t size :
         {in.t.size(), out.rho.size(), out.pres.size(), out.rhoo.size(), out.delta.size(), out.d.size()})
        if (size != values) return 0;
    return values / levels;
}

// Cast k of `in` and `out`.
ProfileInput cast_of(const CastsInput& in, std::size_t k) {
    const std::size_t levels = in.levels, first = k * levels;
    const std::size_t z_first = in.z.size() == levels ? 0 : first;
    return {in.z.subspan(z_first, levels), in.s.subspan(first, levels), in.t.subspan(first, levels)};
}
ProfileOutput cast_of(const CastsOutput& out, std::size_t levels, std::size_t k) {
    const std::size_t first = k * levels;
    return {out.rho.subspan(first, levels), out.pres.subspan(first, levels), out.rhoo.subspan(first, levels),
            out.delta.subspan(first, levels), out.d.subspan(first, levels)};
}

// The reference ocean at the depths of many casts, computed once for a run of casts at the same
// depths: a grid that every cast of `in` shares, or, where each cast has depths of its own, the
// depths of a cast that repeats those of the cast before, kept while the casts that follow have
// them too. Depths are the same when their bits are (0 and -0 are not); a cast at other depths
// has none, and its pass computes the reference ocean at every level.
class CastReference {
public:
    CastReference(const CastsInput& in, std::size_t casts, const ReferenceOcean& reference)
        : in_(in), water_{reference.salinity, reference.temperature}, one_grid_(in.z.size() == in.levels) {
        if (one_grid_ && casts > 1) compute(in.z.data());
    }

    // The reference ocean at the depths of cast k, or none.
    const ReferenceLevels* at(std::size_t k) {
        if (one_grid_) return depths_ != nullptr ? &levels_ : nullptr;
        const std::size_t n = in_.levels;
        const double* z = in_.z.data() + k * n;
        if (depths_ != nullptr && same_depths(z, depths_, n)) return &levels_;
        if (k == 0 || !same_depths(z, z - n, n)) return nullptr;
        compute(z);
        return &levels_;
    }

private:
    static bool same_depths(const double* a, const double* b, std::size_t n) {
        return std::memcmp(a, b, n * sizeof(double)) == 0;
    }

    void compute(const double* z) {
        rhoo_.resize(in_.levels);
        volume_.resize(in_.levels);
        detail::reference_levels(best_lanes(), in_.levels, z, water_, {rhoo_.data(), volume_.data()});
        levels_ = {rhoo_.data(), volume_.data()};
        depths_ = z;
    }

    const CastsInput& in_;
    detail::Water water_;
    bool one_grid_;
    std::vector<double> rhoo_, volume_;
    ReferenceLevels levels_{};
    const double* depths_ = nullptr;  // the depths rhoo_ and volume_ are at
};

}  // namespace

Error compute_profile(const ProfileInput& in, const ProfileOutput& out, const ReferenceOcean& reference) {
    if (in.z.empty()) return error_of(catalogue::EMPTY);
    if (!lengths_agree(in, out)) return error_of(catalogue::UNEQUAL_LENGTHS);
    first_pass(in, out, reference, nullptr, nullptr, 0);
    second_pass(out, in.z.size());
    return {};
}

Error compute_profile_with(const ProfileInput& in, const ProfileOutput& out, const ProfileOptions& options,
                           const ReferenceOcean& reference) {
    if (!lengths_agree(in, out)) return error_of(catalogue::UNEQUAL_LENGTHS);
    const int number = profile_with(in, out, options, reference, nullptr, 0);
    return number != 0 ? error_of(number) : Error{};
}

std::optional<ReferencePoint> reference_point(const ProfileInput& in, const ProfileOptions& options,
                                              const ReferenceOcean& reference) {
    const std::size_t n = in.z.size();
    if (n == 0 || in.s.size() != n || in.t.size() != n) return std::nullopt;
    std::vector<double> rho(n), pres(n), rhoo(n), delta(n), d(n);
    const ProfileOutput out{rho, pres, rhoo, delta, d};
    first_pass(in, out, reference, nullptr, nullptr, 0);
    ReferenceSearch search{options};
    for (std::size_t i = 0; i < n; ++i)
        if (valid_level(in, i, options)) search.valid(i, in.z[i], pres[i]);
    if (!search.between()) return std::nullopt;
    return point_between(in, out, options, search.above, search.below);
}

Error compute_profiles(const CastsInput& in, const CastsOutput& out, const ReferenceOcean& reference) {
    if (in.levels == 0) return error_of(catalogue::EMPTY);
    const std::size_t casts = cast_count(in, out);
    if (casts == 0) return error_of(catalogue::UNEQUAL_LENGTHS);
    CastReference shared(in, casts, reference);
    // Each cast's pass 2, a chain of one addition a level, is done within the next cast's pass 1
    // where that computes the reference ocean (its divisions leave room for the chain); with the
    // reference given, pass 1 has too few divisions to hide it, and pass 2 follows each cast.
    Upward upward{};
    bool pending = false;  // whether upward is a cast's pass 2 still to do
    for (std::size_t k = 0; k < casts; ++k) {
        const ProfileOutput cast = cast_of(out, in.levels, k);
        const ReferenceLevels* given = shared.at(k);
        const std::size_t after = (casts - 1 - k) * in.levels;  // the values of the casts after it
        if (given != nullptr) {
            if (pending) finish_upward(upward);
            pending = false;
            first_pass(cast_of(in, k), cast, reference, given, nullptr, after);
            second_pass(cast, in.levels);
        } else {
            first_pass(cast_of(in, k), cast, reference, nullptr, pending ? &upward : nullptr, after);
            upward = upward_of(cast, in.levels);
            pending = true;
        }
    }
    if (pending) finish_upward(upward);
    return {};
}

Error compute_profiles_with(const CastsInput& in, const CastsOutput& out, const ProfileOptions& options,
                            std::span<int> outcomes, const ReferenceOcean& reference) {
    if (in.levels == 0) return error_of(catalogue::EMPTY);
    const std::size_t casts = cast_count(in, out);
    if (casts == 0 || outcomes.size() != casts) return error_of(catalogue::UNEQUAL_LENGTHS);
    CastReference shared(in, casts, reference);
    for (std::size_t k = 0; k < casts; ++k)
        outcomes[k] = profile_with(cast_of(in, k), cast_of(out, in.levels, k), options, reference,
                                   shared.at(k), (casts - 1 - k) * in.levels);
    return {};
}

}  // namespace pycnova

// The two steps of the profile computation, shared by every loop over levels: the per-level step
// (density, pressure, reference density, specific-volume anomaly) and the trapezoid step upward,
// each written once over a lane type (a double, or a vector of doubles, see lanes.hpp).
#pragma once

#include <cstddef>

#include "core/lanes.hpp"
#include "pycnova/density.hpp"

namespace pycnova::detail {

// The reference ocean's part of a level's step from its DENSITY result at the level's depth: its
// density RHOO and specific volume 1 / RHOO, the same for every cast at that depth.
template <class V>
[[gnu::always_inline]] inline void reference_rest(const V& DENSITY_REFERENCE, V& RHOO, V& VOLUME_REFERENCE) {
    RHOO = DENSITY_REFERENCE + 1000.0;
    VOLUME_REFERENCE = 1.0 / RHOO;
}

// The level's own part after its DENSITY result DENSITY_OWN at depth Z: RHO, PRES and DELTA in this
// order, each from the ones before, DELTA against the reference's specific volume.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
template <class V>
[[gnu::always_inline]] inline void level_rest(const V& DENSITY_OWN, const V& VOLUME_REFERENCE, const V& Z,
                                              V& RHO, V& PRES, V& DELTA) {
    RHO = DENSITY_OWN + 1000.0;
    // Pressure of a uniform column of the level's own density; not summed over the levels above.
    PRES = (RHO * pycnova::GRAVITY) * Z;
    DELTA = (1.0 / RHO) - VOLUME_REFERENCE;
}
// NOLINTEND(bugprone-easily-swappable-parameters)

// One level from its depth Z, salinity S and temperature T: RHO, PRES, RHOO and DELTA, in this
// order, each from the ones before, through the out-of-line DENSITY. The outputs must be variables
// distinct from the inputs.
void level_step(const double& T, const double& S, const double& Z, const double& REF_TEMPERATURE,
                const double& REF_SALINITY, double& RHO, double& PRES, double& RHOO, double& DELTA);

// The geopotential anomaly of a level from the level below it: the anomaly there plus the mean
// specific-volume anomaly of the two times the pressure difference.
template <class V>
[[gnu::always_inline]] inline V trapezoid(const V& D_BELOW, const V& DELTA_BELOW, const V& DELTA,
                                          const V& PRES_BELOW, const V& PRES) {
    return D_BELOW + ((0.5 * (DELTA_BELOW + DELTA)) * (PRES_BELOW - PRES));
}

inline double trapezoid_step(double D_BELOW, double DELTA_BELOW, double DELTA, double PRES_BELOW,
                             double PRES) {
    return trapezoid(D_BELOW, DELTA_BELOW, DELTA, PRES_BELOW, PRES);
}

// The reference ocean at each depth of a grid: RHOO and its specific volume 1 / RHOO, level by level.
struct ReferenceLevels {
    const double* rhoo;
    const double* volume;
};

// The second pass of a cast: the trapezoid rule upward from its last level (0 there), in index
// order whatever the depths, bit for bit trapezoid_step's from level to level, the sum carried in
// registers. Begun once the cast's first pass is done; `left` levels are still to do, left - 1 next.
struct Upward {
    const double* delta;
    const double* pres;
    double* d;
    std::size_t left;
    double d_below, delta_below, pres_below;  // of level `left`
};

// The second pass of the n levels (at least one) of a cast, its last level done.
[[gnu::always_inline]] inline Upward upward_from_last(const double* delta, const double* pres, double* d,
                                                      std::size_t n) {
    d[n - 1] = 0.0;
    return {delta, pres, d, n - 1, 0.0, delta[n - 1], pres[n - 1]};
}

// The next level of `u` upward (u.left > 0).
[[gnu::always_inline]] inline void upward_step(Upward& u) {
    const std::size_t i = --u.left;
    const double delta = u.delta[i], pres = u.pres[i];
    u.d_below = trapezoid_step(u.d_below, u.delta_below, delta, u.pres_below, pres);
    u.d[i] = u.d_below;
    u.delta_below = delta;
    u.pres_below = pres;
}

// The next `count` levels of `u` upward (those left, if fewer).
[[gnu::always_inline]] inline void integrate_upward(Upward& u, std::size_t count) {
    for (std::size_t m = 0; m < count && u.left > 0; ++m) upward_step(u);
}

// Every level left of `u`, upward.
[[gnu::always_inline]] inline void finish_upward(Upward u) {
    while (u.left > 0) upward_step(u);
}

// The first pass over the n levels of one cast: every level's step, bit for bit level_step's, in
// the lanes of `set`. Defined in density.cpp, beside DENSITY's steps, which it inlines at every
// lane width.
// `reference`, when given, holds the reference ocean at each of the cast's depths (computed once
// for every cast of one depth grid); else it is computed here, and then `previous`, when given,
// is another cast's second pass, done alongside (a chain of additions, one a level, whose waits the
// divisions of the reference hide) and finished by the return. The outputs must not overlap the
// inputs.
struct LevelPass {
    std::size_t n;
    const double* z;
    const double* s;
    const double* t;
    double* rho;
    double* pres;
    double* rhoo;
    double* delta;
    // How many values every array holds past the cast's n (the casts after it, row after row),
    // which the pass may ask the cache for ahead of their use: a hint, no value past n is read or
    // written.
    std::size_t after;
};
struct Water {
    double salinity, temperature;
};
void level_pass(LaneSet set, const LevelPass& pass, const Water& water, const ReferenceLevels* reference,
                Upward* previous);

// The reference ocean `water` at each of n depths z, into `out` (n elements each).
struct ReferenceOut {
    double* rhoo;
    double* volume;
};
void reference_levels(LaneSet set, std::size_t n, const double* z, const Water& water,
                      const ReferenceOut& out);

}  // namespace pycnova::detail

// The steps of the profile computation, every operation rounded to double in the order written.
#include "core/geopotential.hpp"

#include "core/equation_of_state.hpp"

namespace pycnova::detail {

// The program's step of one level, its inputs in DENSITY's order and its outputs in the profile's.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
void level_step(const double& T, const double& S, const double& Z, const double& REF_TEMPERATURE,
                const double& REF_SALINITY, double& RHO, double& PRES, double& RHOO, double& DELTA) {
    double own = 0.0;  // DENSITY of the level's water
    DENSITY(T, S, Z, own);
    double reference = 0.0;  // DENSITY of the reference ocean at the level's depth
    DENSITY(REF_TEMPERATURE, REF_SALINITY, Z, reference);
    double volume = 0.0;  // the reference ocean's specific volume there
    reference_rest(reference, RHOO, volume);
    level_rest(own, volume, Z, RHO, PRES, DELTA);
}
// NOLINTEND(bugprone-easily-swappable-parameters)

namespace {

// The steps of levels i onward after their densities, in L's lanes. On entry rho holds each
// level's own DENSITY result; rhoo the reference ocean's, or with `shared` given, its rhoo and
// volume are the reference ocean's of every level, copied to rhoo. (Every routine that a lane type
// passes through is inlined, even at -O0: the routines of each instruction set pass vectors in
// registers of their own.)
template <class L>
[[gnu::always_inline]] inline void rest_of_levels(const LevelPass& p, const ReferenceLevels* shared,
                                                  std::size_t i) {
    L RHO, PRES, RHOO, VOLUME, DELTA;
    if (shared != nullptr) {
        RHOO = load<L>(shared->rhoo + i);
        VOLUME = load<L>(shared->volume + i);
    } else {
        reference_rest(load<L>(p.rhoo + i), RHOO, VOLUME);
    }
    level_rest(load<L>(p.rho + i), VOLUME, load<L>(p.z + i), RHO, PRES, DELTA);
    store(p.rho + i, RHO);
    store(p.pres + i, PRES);
    store(p.rhoo + i, RHOO);
    store(p.delta + i, DELTA);
}

// The steps after the densities of every level, V's lanes at a time, the last levels one at a time.
template <class V>
[[gnu::always_inline]] inline void rest_loop(const LevelPass& p, const ReferenceLevels* shared) {
    std::size_t i = 0;
    for (; i + LANES<V> <= p.n; i += LANES<V>) rest_of_levels<V>(p, shared, i);
    for (; i < p.n; ++i) rest_of_levels<double>(p, shared, i);
}

#if defined(PYCNOVA_VECTOR_LANES)
[[PYCNOVA_TARGET_AVX2]] void rest_avx2(const LevelPass& p, const ReferenceLevels* shared) {
    rest_loop<D4>(p, shared);
}
[[PYCNOVA_TARGET_AVX512]] void rest_avx512(const LevelPass& p, const ReferenceLevels* shared) {
    rest_loop<D8>(p, shared);
}
#endif

void rest_lanes(LaneSet set, const LevelPass& p, const ReferenceLevels* shared) {
    switch (set) {
#if defined(PYCNOVA_VECTOR_LANES)
        case LaneSet::sse2:
            return rest_loop<D2>(p, shared);
        case LaneSet::avx2:
            return rest_avx2(p, shared);
        case LaneSet::avx512:
            return rest_avx512(p, shared);
#endif
        default:
            return rest_loop<double>(p, shared);
    }
}

}  // namespace

void reference_levels(LaneSet set, std::size_t n, const double* z, const Water& water,
                      const ReferenceOut& out) {
    density_lanes(set, {n, &water.temperature, &water.salinity, z, true, out.rhoo});
    // Once per depth grid: one level at a time does.
    for (std::size_t i = 0; i < n; ++i) {
        const double found = out.rhoo[i];  // DENSITY's result, replaced by RHOO
        reference_rest(found, out.rhoo[i], out.volume[i]);
    }
}

void level_pass(LaneSet set, const LevelPass& p, const Water& water, const ReferenceLevels* reference) {
    density_lanes(set, {p.n, p.t, p.s, p.z, false, p.rho});
    if (reference == nullptr)
        density_lanes(set, {p.n, &water.temperature, &water.salinity, p.z, true, p.rhoo});
    rest_lanes(set, p, reference);
}

}  // namespace pycnova::detail

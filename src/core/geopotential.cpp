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

void reference_levels(LaneSet set, std::size_t n, const double* z, const Water& water,
                      const ReferenceOut& out) {
    density_lanes(set, {n, &water.temperature, &water.salinity, z, true, out.rhoo});
    // Once per depth grid: one level at a time does.
    for (std::size_t i = 0; i < n; ++i) {
        const double found = out.rhoo[i];  // DENSITY's result, replaced by RHOO
        reference_rest(found, out.rhoo[i], out.volume[i]);
    }
}

}  // namespace pycnova::detail

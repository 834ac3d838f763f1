// The steps of the profile computation, every operation rounded to double in the order written.
#include "core/geopotential.hpp"

#include "core/equation_of_state.hpp"
#include "pycnova/density.hpp"

namespace pycnova::detail {

// The program's step of one level, its inputs in DENSITY's order and its outputs in the profile's.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
void level_step(const double& T, const double& S, const double& Z, const double& REF_TEMPERATURE,
                const double& REF_SALINITY, double& RHO, double& PRES, double& RHOO, double& DELTA) {
    double scratch = 0.0;  // receives both DENSITY results of the level
    DENSITY(T, S, Z, scratch);
    RHO = scratch + 1000.0;
    // Pressure of a uniform column of the level's own density; not summed over the levels above.
    PRES = (RHO * pycnova::GRAVITY) * Z;
    DENSITY(REF_TEMPERATURE, REF_SALINITY, Z, scratch);
    RHOO = scratch + 1000.0;
    DELTA = (1.0 / RHO) - (1.0 / RHOO);
}
// NOLINTEND(bugprone-easily-swappable-parameters)

double trapezoid_step(double D_BELOW, double DELTA_BELOW, double DELTA, double PRES_BELOW, double PRES) {
    return D_BELOW + ((0.5 * (DELTA_BELOW + DELTA)) * (PRES_BELOW - PRES));
}

}  // namespace pycnova::detail

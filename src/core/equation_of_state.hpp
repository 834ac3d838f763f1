// The equation of state of seawater.
#pragma once

#include <cfloat>

// Every operation of the physics rounds to the type it is written in: no wider intermediate (x87)
// may carry a float or double step.
static_assert(FLT_EVAL_METHOD == 0, "float and double operations must round to their own type");

namespace pycnova::detail {

// In-situ density of seawater minus 1000 [kg/m3] from temperature T [deg C], salinity S (practical
// salinity) and depth Z [m, positive downward]. RHO is the accumulator of the sum and must be a
// variable distinct from the inputs. Kept a real frame of its own, so that tracebacks can name it.
// Its order T, S, Z is the routine's own; the public pycnova::density takes z, s, t.
void DENSITY(const double& T, const double& S, const double& Z, double& RHO);

}  // namespace pycnova::detail

// The two steps of the profile computation, shared by every loop over levels: the per-level step
// (density, pressure, reference density, specific-volume anomaly) and the trapezoid step upward.
#pragma once

namespace pycnova::detail {

// One level from its depth Z, salinity S and temperature T: RHO, PRES, RHOO and DELTA, in this
// order, each from the ones before. The outputs must be variables distinct from the inputs.
void level_step(const double& T, const double& S, const double& Z, const double& REF_TEMPERATURE,
                const double& REF_SALINITY, double& RHO, double& PRES, double& RHOO, double& DELTA);

// The geopotential anomaly of a level from the level below it: the anomaly there plus the mean
// specific-volume anomaly of the two times the pressure difference.
double trapezoid_step(double D_BELOW, double DELTA_BELOW, double DELTA, double PRES_BELOW, double PRES);

}  // namespace pycnova::detail
